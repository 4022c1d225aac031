#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Unit tests of scripts/macho_check.py on small Mach-O files made here.

The fixture is a thin 64-bit executable with the load commands the checker
reads (a library, the minimum system, a code signature over its pages) whose
signature is computed as the linker computes it; each case then spoils one
thing, as a strip after signing or a wrong build would.
"""
import hashlib
import importlib.util
import os
import struct
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SPEC = importlib.util.spec_from_file_location(
    "macho_check", os.path.join(HERE, "..", "..", "scripts", "macho_check.py"))
macho_check = importlib.util.module_from_spec(SPEC)
SPEC.loader.exec_module(macho_check)

CPU = {"x86_64": 0x01000007, "arm64": 0x0100000C}
PAGE_SHIFT = 12
LIBSYSTEM = "/usr/lib/libSystem.B.dylib"


def dylib_command(name):
    raw = name.encode() + b"\0"
    raw += b"\0" * (-(24 + len(raw)) % 8)
    return struct.pack("<IIIIII", macho_check.LC_LOAD_DYLIB, 24 + len(raw), 24, 2, 0x10000, 0x10000) + raw


def code_signature(data):
    """An embedded signature blob whose code directory hashes every page of data."""
    page = 1 << PAGE_SHIFT
    hashes = b"".join(hashlib.sha256(data[i:i + page]).digest() for i in range(0, len(data), page))
    ident = b"fixture\0"
    header = 88  # code directory fields up to and including execSegFlags
    hash_offset = header + len(ident)
    directory = struct.pack(">IIIIIIIIIBBBBI", macho_check.CSMAGIC_CODEDIRECTORY,
                            hash_offset + len(hashes), 0x20400, 0x2, hash_offset, header, 0,
                            len(hashes) // 32, len(data), 32, 2, 0, PAGE_SHIFT, 0)
    directory += b"\0" * (header - len(directory)) + ident + hashes
    return struct.pack(">IIIII", macho_check.CSMAGIC_EMBEDDED_SIGNATURE, 20 + len(directory), 1,
                       macho_check.CSSLOT_CODEDIRECTORY, 20) + directory


def macho(arch="arm64", libraries=(LIBSYSTEM,), min_os=(11, 7), signed=True, filetype=2,
          pages=3):
    """A thin executable: header, load commands, code pages, then its signature."""
    commands = b"".join(dylib_command(name) for name in libraries)
    commands += struct.pack("<IIIIII", macho_check.LC_BUILD_VERSION, 24, macho_check.PLATFORM_MACOS,
                            min_os[0] << 16 | min_os[1] << 8, min_os[0] << 16 | min_os[1] << 8, 0)
    ncmds = len(libraries) + 1 + (1 if signed else 0)
    sizeofcmds = len(commands) + (16 if signed else 0)
    body_size = (1 << PAGE_SHIFT) * pages
    head = struct.pack("<IiIIIIII", macho_check.MH_MAGIC_64, CPU[arch], 0, filetype, ncmds,
                       sizeofcmds, 0, 0)
    if signed:
        body = head + commands + struct.pack("<IIII", macho_check.LC_CODE_SIGNATURE, 16, body_size, 0)
    else:
        body = head + commands
    body += bytes((i * 7) & 0xFF for i in range(body_size - len(body)))
    if not signed:
        return body
    signature = code_signature(body)
    at = 32 + len(commands)
    body = body[:at] + struct.pack("<IIII", macho_check.LC_CODE_SIGNATURE, 16, body_size,
                                   len(signature)) + body[at + 16:]
    return body + code_signature(body)


def universal(*thin):
    """A fat file of the given slices, each aligned to 2^14."""
    align = 14
    offset = 1 << align
    entries, blobs = b"", b""
    for data in thin:
        cpu = struct.unpack_from("<i", data, 4)[0]
        entries += struct.pack(">iiIII", cpu, 0, offset, len(data), align)
        pad = b"\0" * (-len(data) % (1 << align))
        blobs += data + pad
        offset += len(data) + len(pad)
    head = struct.pack(">II", macho_check.FAT_MAGIC, len(thin)) + entries
    return head + b"\0" * ((1 << align) - len(head)) + blobs


def flip(data, at):
    return data[:at] + bytes([data[at] ^ 0x01]) + data[at + 1:]


class MachoCheckTest(unittest.TestCase):
    def check(self, data, arch):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "exe")
            with open(path, "wb") as f:
                f.write(data)
            _lines, faults = macho_check.check_file(path, arch, "11.7", {LIBSYSTEM})
        return " | ".join(faults)

    def test_faults_of_thin_executables(self):
        good = macho()
        page = 1 << PAGE_SHIFT
        cases = [
            ("a correct arm64 executable", good, "arm64", ""),
            ("a correct x86_64 one, unsigned", macho("x86_64", signed=False), "x86_64", ""),
            ("one flipped byte in the second page", flip(good, page + 5), "arm64",
             "1 of 3 pages do not match their hash (first: page 1"),
            ("a flipped byte in the last byte before the signature", flip(good, 3 * page - 1),
             "arm64", "first: page 2"),
            ("bytes appended after signing", good + b"\0" * 16, "arm64", "not at the end of the file"),
            ("unsigned arm64", macho(signed=False), "arm64", "no code signature"),
            ("the wrong processor", good, "x86_64", "built for arm64, not x86_64"),
            ("another library", macho(libraries=(LIBSYSTEM, "/opt/lib/libc++.1.dylib")), "arm64",
             "links /opt/lib/libc++.1.dylib"),
            ("another minimum system", macho(min_os=(13, 0)), "arm64",
             "minimum system version 13.0, not 11.7"),
            ("not an executable", macho(filetype=6), "arm64", "not an executable"),
            ("not Mach-O at all", b"\x7fELF" + b"\0" * 60, "arm64", "not a 64-bit Mach-O file"),
            ("a universal file where a thin one is due", universal(good, macho("x86_64", signed=False)),
             "arm64", "a universal file"),
        ]
        for what, data, arch, want in cases:
            with self.subTest(what):
                got = self.check(data, arch)
                if want:
                    self.assertIn(want, got)
                else:
                    self.assertEqual(got, "")

    def test_faults_of_universal_executables(self):
        arm, intel = macho(), macho("x86_64", signed=False)
        both = universal(intel, arm)
        arm_at = struct.unpack_from(">I", both, 8 + 20 + 8)[0]
        cases = [
            ("both slices, correct", both, ""),
            ("a flipped byte in the arm64 slice", flip(both, arm_at + 100), "[arm64]: 1 of 3 pages"),
            ("the arm64 slice alone", universal(arm), "not exactly x86_64 and arm64"),
            ("two x86_64 slices", universal(intel, intel), "not exactly x86_64 and arm64"),
            ("a thin file", arm, "not a universal file"),
        ]
        for what, data, want in cases:
            with self.subTest(what):
                got = self.check(data, "universal")
                if want:
                    self.assertIn(want, got)
                else:
                    self.assertEqual(got, "")


if __name__ == "__main__":
    sys.exit(unittest.main())
