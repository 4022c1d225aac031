#!/usr/bin/env python3
"""Checks macOS executables the way the system's loader will meet them.

    macho_check.py --arch x86_64|arm64|universal --min-os 11.0 \
        --allow /usr/lib/libSystem.B.dylib [--allow ...] FILE...

For each FILE (one architecture's executable, or with --arch universal a
file that must hold exactly an x86_64 and an arm64 slice), every slice must:
  - be a 64-bit Mach-O executable (MH_EXECUTE) for its processor;
  - load no library but those given with --allow;
  - name --min-os as its minimum system version (LC_BUILD_VERSION);
  - on arm64, where the kernel runs no unsigned code, carry a code signature
    (LC_CODE_SIGNATURE) at the end of the slice whose code directory covers
    every byte before it and whose page hashes match those bytes.
Prints one line per slice; exits 1 with the faults when any check fails.
Nothing here runs the files: these are the facts a Linux machine can read.
"""
import argparse
import hashlib
import struct
import sys

MH_MAGIC_64 = 0xFEEDFACF
FAT_MAGIC = 0xCAFEBABE
FAT_MAGIC_64 = 0xCAFEBABF
MH_EXECUTE = 2
CPU_TYPES = {0x01000007: "x86_64", 0x0100000C: "arm64"}

LC_REQ_DYLD = 0x80000000
LC_LOAD_DYLIB = 0xC
LC_LOAD_WEAK_DYLIB = 0x18 | LC_REQ_DYLD
LC_REEXPORT_DYLIB = 0x1F | LC_REQ_DYLD
LC_LAZY_LOAD_DYLIB = 0x20
LC_LOAD_UPWARD_DYLIB = 0x23 | LC_REQ_DYLD
DYLIB_COMMANDS = {LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB, LC_REEXPORT_DYLIB, LC_LAZY_LOAD_DYLIB,
                  LC_LOAD_UPWARD_DYLIB}
LC_CODE_SIGNATURE = 0x1D
LC_VERSION_MIN_MACOSX = 0x24
LC_BUILD_VERSION = 0x32
PLATFORM_MACOS = 1

CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CSSLOT_CODEDIRECTORY = 0
HASHES = {1: ("sha1", 20), 2: ("sha256", 32), 3: ("sha256", 20)}  # type: (algorithm, stored bytes)


def version_text(packed):
    major, minor, patch = packed >> 16, (packed >> 8) & 0xFF, packed & 0xFF
    return f"{major}.{minor}" + (f".{patch}" if patch else "")


def check_signature(data, dataoff, datasize):
    """Faults of the code signature of one arm64 slice (data is the slice)."""
    faults = []
    if dataoff + datasize != len(data):
        faults.append(f"the code signature ends at {dataoff + datasize}, not at the end of the "
                      f"file ({len(data)}): bytes after it are signed by nothing")
    blob = data[dataoff:dataoff + datasize]
    if len(blob) < 12:
        return faults + ["the code signature is cut short"]
    magic, _length, count = struct.unpack_from(">III", blob, 0)
    if magic != CSMAGIC_EMBEDDED_SIGNATURE:
        return faults + [f"the code signature's magic is {magic:#x}, not an embedded signature"]
    directory = None
    for i in range(count):
        if 12 + 8 * i + 8 > len(blob):
            return faults + ["the code signature's index is cut short"]
        slot, offset = struct.unpack_from(">II", blob, 12 + 8 * i)
        if slot == CSSLOT_CODEDIRECTORY:
            directory = offset
    if directory is None or directory + 44 > len(blob):
        return faults + ["the code signature has no code directory"]
    (magic, _length, _version, _flags, hash_offset, _ident, n_special, n_code, code_limit,
     hash_size, hash_type, _platform, page_shift) = struct.unpack_from(">IIIIIIIIIBBBB", blob,
                                                                       directory)
    if magic != CSMAGIC_CODEDIRECTORY:
        return faults + [f"the code directory's magic is {magic:#x}"]
    del n_special  # the special slots hash the other blobs, not the file's bytes
    if code_limit != dataoff:
        faults.append(f"the code directory covers {code_limit} bytes, but the signature starts at "
                      f"{dataoff}")
    if hash_type not in HASHES or HASHES[hash_type][1] != hash_size:
        return faults + [f"unknown page hash (type {hash_type}, {hash_size} bytes)"]
    page = 1 << page_shift if page_shift else code_limit
    want_pages = (code_limit + page - 1) // page if page else 0
    if n_code != want_pages:
        faults.append(f"{n_code} page hashes for {want_pages} pages of {page} bytes")
    algorithm = HASHES[hash_type][0]
    bad = []
    for i in range(min(n_code, want_pages)):
        at = directory + hash_offset + i * hash_size
        stored = blob[at:at + hash_size]
        chunk = data[i * page:min((i + 1) * page, code_limit)]
        if hashlib.new(algorithm, chunk).digest()[:hash_size] != stored:
            bad.append(i)
    if bad:
        faults.append(f"{len(bad)} of {n_code} pages do not match their hash (first: page {bad[0]}, "
                      f"bytes {bad[0] * page}-{min((bad[0] + 1) * page, code_limit) - 1})")
    return faults


def check_slice(data, want_arch, min_os, allowed):
    """(architecture, faults) of one thin Mach-O file."""
    if len(data) < 32 or struct.unpack_from("<I", data, 0)[0] != MH_MAGIC_64:
        return "?", ["not a 64-bit Mach-O file"]
    _magic, cputype, _sub, filetype, ncmds, _sizeofcmds, _flags, _reserved = struct.unpack_from(
        "<IiIIIIII", data, 0)
    arch = CPU_TYPES.get(cputype & 0xFFFFFFFF, f"cpu type {cputype:#x}")
    faults = []
    if want_arch is not None and arch != want_arch:
        faults.append(f"built for {arch}, not {want_arch}")
    if filetype != MH_EXECUTE:
        faults.append(f"file type {filetype}, not an executable")
    libraries, min_versions, signature = [], [], None
    at = 32
    for _ in range(ncmds):
        if at + 8 > len(data):
            return arch, faults + ["the load commands are cut short"]
        cmd, size = struct.unpack_from("<II", data, at)
        if size < 8:
            return arch, faults + ["a load command of no size"]
        if cmd in DYLIB_COMMANDS:
            name_offset = struct.unpack_from("<I", data, at + 8)[0]
            raw = data[at + name_offset:at + size]
            libraries.append(raw.split(b"\0", 1)[0].decode("utf-8", "replace"))
        elif cmd == LC_BUILD_VERSION:
            platform, minos = struct.unpack_from("<II", data, at + 8)
            if platform != PLATFORM_MACOS:
                faults.append(f"built for platform {platform}, not macOS")
            min_versions.append(version_text(minos))
        elif cmd == LC_VERSION_MIN_MACOSX:
            min_versions.append(version_text(struct.unpack_from("<I", data, at + 8)[0]))
        elif cmd == LC_CODE_SIGNATURE:
            signature = struct.unpack_from("<II", data, at + 8)
        at += size
    for library in libraries:
        if library not in allowed:
            faults.append(f"links {library}, which is not one of the system's libraries it may use")
    if min_versions != [min_os]:
        faults.append(f"minimum system version {', '.join(min_versions) or 'not given'}, "
                      f"not {min_os}")
    if arch == "arm64":
        if signature is None:
            faults.append("no code signature: arm64 macOS kills an unsigned program at start")
        else:
            faults += check_signature(data, *signature)
    return arch, faults


def slices(data):
    """[(offset, size)] of the slices of a universal file; None for a thin one."""
    if len(data) < 8:
        return None
    magic, count = struct.unpack_from(">II", data, 0)
    if magic not in (FAT_MAGIC, FAT_MAGIC_64):
        return None
    out = []
    for i in range(count):
        if magic == FAT_MAGIC:
            _cpu, _sub, offset, size, _align = struct.unpack_from(">iiIII", data, 8 + 20 * i)
        else:
            _cpu, _sub, offset, size, _align, _res = struct.unpack_from(">iiQQII", data, 8 + 32 * i)
        out.append((offset, size))
    return out


def check_file(path, want, min_os, allowed):
    with open(path, "rb") as f:
        data = f.read()
    parts = slices(data)
    lines, faults = [], []
    if want == "universal":
        if parts is None:
            return [], [f"{path}: not a universal file"]
        archs = []
        for offset, size in parts:
            arch, found = check_slice(data[offset:offset + size], None, min_os, allowed)
            archs.append(arch)
            lines.append(f"{path} [{arch}]: " + ("ok" if not found else "FAULTY"))
            faults += [f"{path} [{arch}]: {fault}" for fault in found]
        if sorted(archs) != ["arm64", "x86_64"]:
            faults.append(f"{path}: slices {', '.join(archs)}, not exactly x86_64 and arm64")
    else:
        if parts is not None:
            return [], [f"{path}: a universal file, not a {want} executable"]
        arch, found = check_slice(data, want, min_os, allowed)
        lines.append(f"{path} [{arch}]: " + ("ok" if not found else "FAULTY"))
        faults += [f"{path}: {fault}" for fault in found]
    return lines, faults


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--arch", required=True, choices=["x86_64", "arm64", "universal"])
    parser.add_argument("--min-os", required=True)
    parser.add_argument("--allow", action="append", default=[])
    parser.add_argument("files", nargs="+")
    args = parser.parse_args(argv)
    all_faults = []
    for path in args.files:
        lines, faults = check_file(path, args.arch, args.min_os, set(args.allow))
        for line in lines:
            print(line)
        all_faults += faults
    for fault in all_faults:
        print(fault, file=sys.stderr)
    return 1 if all_faults else 0


if __name__ == "__main__":
    sys.exit(main())
