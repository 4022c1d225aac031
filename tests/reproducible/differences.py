#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Where two builds of one artefact differ, and why when it can be told.

  differences.py FIRST SECOND [--unstripped MEMBER=A:B]...

prints nothing and exits 0 when the files are the same bytes; else prints
the first differing byte of the file, then each member that differs (in
.deb/ar, tar, gzip/xz/bzip2 and zip archives, nested as deep as they go):
its path, the offset of its first differing byte and what the difference
is when it can be told:
  a time stamp  a member's time in its archive header, a gzip header's, or
                 the bytes at the offset read as a time near now in both;
  a path        a file system path in the strings of one and not the other
                 (a build or source folder that reached the output);
  the code      ELF or PE sections of other sizes or contents, ELF functions
                 of other sizes (from the symbol table, or from the unstripped
                 executables --unstripped names for a stripped member) and
                 the compilers the .comment section names: a different
                 compiler or input library between the two builds;
and exits 1. The package and Windows reproducibility tests use explain().
"""

import bz2
import calendar
import gzip
import hashlib
import io
import lzma
import os
import re
import struct
import subprocess
import sys
import tarfile
import time
import zipfile

# A time stamp near the time of a build: 2000-01-01 to 2100-01-01.
PLAUSIBLE_TIMES = (946684800, 4102444800)
MAX_MEMBERS = 6
PATH_RE = re.compile(rb"(?:[A-Za-z]:)?[/\\](?:[\w.+@-]+[/\\])+[\w.+@-]*")
DATE_RE = re.compile(rb"\d{4}-\d\d-\d\d|[A-Z][a-z]{2} [ \d]\d \d{4}|\d\d:\d\d:\d\d")


def first_difference(a, b):
    n = min(len(a), len(b))
    # Compared in blocks first: the files run to megabytes.
    step = 4096
    for start in range(0, n, step):
        if a[start:start + step] != b[start:start + step]:
            for i in range(start, min(start + step, n)):
                if a[i] != b[i]:
                    return i
    return n if len(a) != len(b) else None


def when(seconds):
    return time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime(seconds))


# ---- containers ----------------------------------------------------------------

def ar_members(data):
    """[(name, header fields, content)] of an ar archive (a .deb)."""
    out, pos = [], 8
    while pos + 60 <= len(data):
        h = data[pos:pos + 60]
        name = h[0:16].decode("ascii", "replace").strip().rstrip("/")
        size = int(h[48:58].decode().strip() or "0")
        fields = {"time": int(h[16:28].decode().strip() or "0"), "owner": h[28:34].strip(),
                  "group": h[34:40].strip(), "mode": h[40:48].strip()}
        out.append((name, fields, data[pos + 60:pos + 60 + size], pos))
        pos += 60 + size + (size & 1)
    return out


def tar_members(data):
    out = []
    with tarfile.open(fileobj=io.BytesIO(data), mode="r:") as t:
        for m in t.getmembers():
            content = t.extractfile(m).read() if m.isfile() else b""
            fields = {"time": int(m.mtime), "mode": oct(m.mode), "owner": "%s %d" % (m.uname, m.uid),
                      "group": "%s %d" % (m.gname, m.gid), "type": m.type, "link": m.linkname}
            out.append((re.sub(r"^(\./)+", "", m.name) or m.name, fields, content, m.offset))
    return out


def zip_members(data):
    out = []
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        for info in z.infolist():
            fields = {"time": calendar.timegm(info.date_time + (0, 0, 0)),
                      "mode": oct(info.external_attr >> 16), "extra": info.extra.hex(),
                      "comment": info.comment}
            out.append((info.filename, fields, z.read(info), info.header_offset))
    return out


def kind(data):
    if data.startswith(b"!<arch>\n"):
        return "ar"
    if data[257:262] == b"ustar":
        return "tar"
    if data.startswith(b"PK\x03\x04"):
        return "zip"
    if data.startswith(b"\x1f\x8b"):
        return "gzip"
    if data.startswith(b"\xfd7zXZ\x00"):
        return "xz"
    if data.startswith(b"BZh"):
        return "bzip2"
    if data.startswith(b"\x7fELF"):
        return "elf"
    if data.startswith(b"MZ") and len(data) > 0x40:
        pe = struct.unpack_from("<I", data, 0x3c)[0]
        if data[pe:pe + 4] == b"PE\0\0":
            return "pe"
    return "data"


MEMBERS = {"ar": ar_members, "tar": tar_members, "zip": zip_members}
DECOMPRESS = {"gzip": gzip.decompress, "xz": lzma.decompress, "bzip2": bz2.decompress}


# ---- executables ---------------------------------------------------------------

def elf_info(data):
    """Sections {name: (offset, size, sha256)}, functions {name: size},
    build-id and .comment of an ELF file; None when it does not parse."""
    try:
        bits = {1: 32, 2: 64}[data[4]]
        end = {1: "<", 2: ">"}[data[5]]
        if bits == 64:
            shoff, = struct.unpack_from(end + "Q", data, 0x28)
            shentsize, shnum, shstrndx = struct.unpack_from(end + "HHH", data, 0x3a)
            sh = end + "IIQQQQIIQQ"
        else:
            shoff, = struct.unpack_from(end + "I", data, 0x20)
            shentsize, shnum, shstrndx = struct.unpack_from(end + "HHH", data, 0x2e)
            sh = end + "IIIIIIIIII"
        headers = [struct.unpack_from(sh, data, shoff + i * shentsize) for i in range(shnum)]
        strtab = headers[shstrndx]

        def cstr(table, index):
            start = table[4] + index
            return data[start:data.index(b"\0", start)].decode("ascii", "replace")
        sections, raw = {}, {}
        for h in headers:
            name = cstr(strtab, h[0])
            body = data[h[4]:h[4] + h[5]] if h[1] != 8 else b""  # SHT_NOBITS holds nothing
            sections[name] = (h[4], h[5], hashlib.sha256(body).hexdigest())
            raw[name] = (h, body)
        functions = {}
        for table in (".symtab", ".dynsym"):
            if table not in raw:
                continue
            h, body = raw[table]
            names = headers[h[6]]
            entsize = h[9] or (24 if bits == 64 else 16)
            for off in range(0, len(body) - entsize + 1, entsize):
                if bits == 64:
                    name, info, _, shndx, _, size = struct.unpack_from(end + "IBBHQQ", body, off)
                else:
                    name, _, size, info, _, shndx = struct.unpack_from(end + "IIIBBH", body, off)
                if info & 0xf == 2 and name and shndx:  # a function defined here
                    functions.setdefault(cstr(names, name), size)
        build_id = None
        if ".note.gnu.build-id" in raw:
            note = raw[".note.gnu.build-id"][1]
            namesz, descsz, _ = struct.unpack_from(end + "III", note, 0)
            build_id = note[12 + ((namesz + 3) & ~3):][:descsz].hex()
        comment = [c.decode("utf-8", "replace") for c in raw.get(".comment", (0, b""))[1].split(b"\0") if c]
        return {"sections": sections, "functions": functions, "build_id": build_id, "comment": comment,
                "shoff": shoff}
    except (KeyError, IndexError, ValueError, struct.error):
        return None


def pe_info(data):
    """Sections {name: (offset, size, sha256)} and the COFF header's time of a PE file."""
    try:
        pe = struct.unpack_from("<I", data, 0x3c)[0]
        count, stamp = struct.unpack_from("<HI", data, pe + 6)
        optional, = struct.unpack_from("<H", data, pe + 20)
        sections, table = {}, pe + 24 + optional
        for i in range(count):
            name, _, _, size, offset = struct.unpack_from("<8sIIII", data, table + 40 * i)
            body = data[offset:offset + size]
            sections[name.rstrip(b"\0").decode("ascii", "replace")] = (
                offset, size, hashlib.sha256(body).hexdigest())
        return {"sections": sections, "stamp": stamp, "stamp_at": pe + 8,
                "functions": {}, "build_id": None, "comment": []}
    except (IndexError, struct.error):
        return None


def section_at(info, offset):
    for name, (start, size, _) in info["sections"].items():
        if name and start <= offset < start + size:
            return name
    return None


def readable(symbol):
    """A C++ name as the source spells it, when c++filt is there to say."""
    if not symbol.startswith("_Z"):
        return symbol
    try:
        r = subprocess.run(["c++filt", symbol], capture_output=True, text=True, timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return symbol
    return r.stdout.strip() or symbol if r.returncode == 0 else symbol


def code_causes(a, b, unstripped):
    """Why two executables differ in their code, as far as their sections,
    symbols and .comment show it."""
    causes = []
    if a["comment"] != b["comment"]:
        causes.append("other compilers: %s and %s" % ("; ".join(a["comment"]) or "none",
                                                     "; ".join(b["comment"]) or "none"))
    sizes = ["%s %d -> %d bytes" % (n, a["sections"][n][1], b["sections"][n][1])
             for n in a["sections"] if n in b["sections"] and a["sections"][n][1] != b["sections"][n][1]]
    changed = [n for n in a["sections"] if n in b["sections"] and a["sections"][n][1] ==
               b["sections"][n][1] and a["sections"][n][2] != b["sections"][n][2]]
    others = sorted(set(a["sections"]) ^ set(b["sections"]))
    if sizes:
        causes.append("sections of other sizes: " + ", ".join(sizes))
    if changed:
        causes.append("sections of the same size with other bytes: " + ", ".join(changed))
    if others:
        causes.append("sections in one only: " + ", ".join(others))
    def compared(fa, fb):
        return (sorted((n for n in fa if n in fb and fa[n] != fb[n]), key=lambda n: -abs(fa[n] - fb[n])),
                sorted(set(fa) ^ set(fb)))
    fa, fb = a["functions"], b["functions"]
    moved, only = compared(fa, fb)
    source = ""
    if not moved and not only and unstripped:
        fa, fb = unstripped
        moved, only = compared(fa, fb)
        source = " (in the unstripped executables)"
    if moved:
        causes.append("functions of other sizes%s: %s" % (source, ", ".join(
            "%s %d -> %d bytes" % (readable(n), fa[n], fb[n]) for n in moved[:8])
            + (" and %d more" % (len(moved) - 8) if len(moved) > 8 else "")))
    if only:
        causes.append("functions in one only%s: %s" % (source, ", ".join(readable(n) for n in only[:8])))
    if causes and not a["comment"] != b["comment"]:
        causes.append("the code differs: a different compiler or input library between the builds?")
    if a["build_id"] != b["build_id"]:
        causes.append("build-ids %s and %s" % (a["build_id"], b["build_id"]))
    return causes


# ---- leaves --------------------------------------------------------------------

def strings(data, pattern):
    return set(m.group(0) for m in pattern.finditer(data))


def time_at(a, b, offset):
    """The two times that the bytes around offset hold, when both read as one:
    every byte that differs near the offset lies inside the field, both read
    as times near a build's, within half a year of each other (random bytes,
    a hash, rarely pass all three)."""
    n = min(len(a), len(b))
    for width, forms in ((4, ("<I", ">I")), (8, ("<Q", ">Q"))):
        for start in range(max(0, offset - width + 1), offset + 1):
            if start + width > n:
                continue
            near = range(max(0, start - 8), min(n, start + width + 8))
            if any(a[i] != b[i] for i in near if not start <= i < start + width):
                continue
            for form in forms:
                x, y = struct.unpack_from(form, a, start)[0], struct.unpack_from(form, b, start)[0]
                if x != y and abs(x - y) < 183 * 86400 and \
                        all(PLAUSIBLE_TIMES[0] <= v < PLAUSIBLE_TIMES[1] for v in (x, y)):
                    return x, y
    return None


def only_in(a, b, pattern):
    """The strings of pattern that only a holds, and those only b holds."""
    sa, sb = strings(a, pattern), strings(b, pattern)
    return sorted(sa - sb), sorted(sb - sa)


def shown(pair, limit=3):
    def show(items):
        return ", ".join(repr(s.decode("utf-8", "replace")) for s in items[:limit]) or "none"
    return "%s in the first, %s in the second" % (show(pair[0]), show(pair[1]))


def content_causes(a, b, offset, unstripped=None):
    causes = []
    ka = kind(a)
    lines = text_lines(a, b, offset)
    if lines:
        causes.append(lines)
    # Binary times only: four letters of a text read as one too. An ELF
    # file's headers hold none: a time there is an offset or a size that
    # happens to read as one (its times would be text, __DATE__).
    stamp = time_at(a, b, offset) if ka != "elf" and not lines else None
    if stamp:
        causes.append("a time stamp at the offset: %s and %s" % (when(stamp[0]), when(stamp[1])))
    paths = only_in(a, b, PATH_RE)
    # A path stands for the cause when one took another's place, or in a
    # binary file; a line of text that names a path is told by the line.
    paths = (paths[0] or paths[1]) and (not lines or paths[0] and paths[1]) and paths
    if paths:
        causes.append("a path: " + shown(paths))
    dates = only_in(a, b, DATE_RE)
    if (dates[0] or dates[1]) and not stamp:
        causes.append("a date in the text: " + shown(dates))
    if ka == kind(b) and ka in ("elf", "pe"):
        parse = elf_info if ka == "elf" else pe_info
        ia, ib = parse(a), parse(b)
        if ia and ib:
            where = section_at(ia, offset)
            if where:
                causes.insert(0, "in section " + where)
            elif ka == "elf":
                starts = [start for start, size, _ in ia["sections"].values() if size]
                causes.insert(0, "in the ELF header" if offset < 64 else
                              "in the ELF section headers" if offset >= ia["shoff"] else
                              "in the ELF program headers (segment sizes and places)"
                              if offset < min(starts, default=0) else "between sections")
            else:
                causes.insert(0, "in the PE headers")
            if ka == "pe" and ia["stamp"] != ib["stamp"]:
                causes.append("the PE header's time stamp (byte %d): %s and %s"
                              % (ia["stamp_at"], when(ia["stamp"]), when(ib["stamp"])))
            if not paths and not stamp:
                causes += code_causes(ia, ib, unstripped)
    return causes


def text_lines(a, b, offset):
    """The first lines that differ, when both are text."""
    try:
        ta, tb = a.decode("utf-8"), b.decode("utf-8")
    except UnicodeDecodeError:
        return None
    if "\0" in ta + tb:
        return None
    line = a[:offset].count(b"\n")
    la, lb = (t.split("\n")[line] if line < t.count("\n") + 1 else "" for t in (ta, tb))
    return "text: line %d reads %r and %r" % (line + 1, la[:160], lb[:160])


def leaf(a, b, offset, unstripped):
    size = ("sizes %d and %d" % (len(a), len(b)) if len(a) != len(b)
            else "%d of %d bytes differ" % (sum(x != y for x, y in zip(a, b)), len(a)))
    causes = content_causes(a, b, offset, unstripped) or ["other content (no time stamp, path or "
                                                          "code difference found)"]
    return "byte %d (0x%x) on, %s:%s" % (offset, offset, size, "".join("\n    " + c for c in causes))


# ---- the walk --------------------------------------------------------------------

def compare(a, b, where, found, unstripped, stamps):
    """Adds (member path, finding) to found for each difference, and each
    member whose archive header's time differs to stamps[(first, second)]."""
    offset = first_difference(a, b)
    if offset is None or len(found) >= MAX_MEMBERS:
        return
    ka, kb = kind(a), kind(b)
    if ka == kb and ka in DECOMPRESS:
        try:
            da, db = DECOMPRESS[ka](a), DECOMPRESS[kb](b)
        except (OSError, EOFError, lzma.LZMAError, ValueError):
            da = db = None
        if da is not None and da == db:
            if ka == "gzip" and a[4:8] != b[4:8]:
                ta, tb = struct.unpack_from("<I", a, 4)[0], struct.unpack_from("<I", b, 4)[0]
                found.append((where, "byte 4 on: a time stamp: the gzip header's, %s and %s"
                              % (when(ta), when(tb))))
            else:
                found.append((where, "byte %d on: the same content, compressed differently" % offset))
            return
        if da is not None:
            return compare(da, db, where, found, unstripped, stamps)
    if ka == kb and ka in MEMBERS:
        try:
            ma, mb = MEMBERS[ka](a), MEMBERS[kb](b)
        except (tarfile.TarError, zipfile.BadZipFile, ValueError, EOFError):
            ma = mb = None
        if ma is not None:
            names_a, names_b = [m[0] for m in ma], [m[0] for m in mb]
            if names_a != names_b:
                only_a = sorted(set(names_a) - set(names_b))
                only_b = sorted(set(names_b) - set(names_a))
                found.append((where, "other members: only in the first %s, only in the second %s%s"
                              % (only_a or "none", only_b or "none",
                                 "" if only_a or only_b else " (the same, in another order)")))
            other = dict((m[0], m) for m in mb)
            for name, fields, content, at in ma:
                if name not in other:
                    continue
                _, fields_b, content_b, _ = other[name]
                inner = where + [name]
                for field in fields:
                    if fields[field] == fields_b.get(field):
                        continue
                    if field == "time":
                        # Told once for all the members with the same two times.
                        stamps.setdefault((fields[field], fields_b[field]), []).append((inner, ka, at))
                    else:
                        found.append((inner, "the %s header's %s (at byte %d): %r and %r" % (
                            ka, field, at, fields[field], fields_b[field])))
                # The unstripped executables of a member, once it is reached.
                below = unstripped.get(name, unstripped) if isinstance(unstripped, dict) else None
                compare(content, content_b, inner, found, below, stamps)
            return
    found.append((where, leaf(a, b, offset, unstripped if isinstance(unstripped, tuple) else None)))


def functions_of(path):
    with open(path, "rb") as f:
        info = elf_info(f.read())
    return info["functions"] if info else {}


def explain(first, second, unstripped=None):
    """None when the two files are the same bytes, else the text that says
    where they differ. unstripped maps a member's path (usr/bin/x) to the
    two builds' unstripped executables, whose symbols name the functions
    that differ in a stripped one."""
    with open(first, "rb") as f:
        a = f.read()
    with open(second, "rb") as f:
        b = f.read()
    offset = first_difference(a, b)
    if offset is None:
        return None
    symbols = {}
    for member, (x, y) in (unstripped or {}).items():
        if os.path.isfile(x) and os.path.isfile(y):
            symbols[member] = (functions_of(x), functions_of(y))
    found, stamps = [], {}
    compare(a, b, [], found, symbols, stamps)
    lines = ["%s and %s differ from byte %d (0x%x) on (sizes %d and %d)"
             % (first, second, offset, offset, len(a), len(b))]

    def named(where):
        member = where[-1] if where else os.path.basename(first)
        return member + (" (in %s)" % " in ".join(reversed(where[:-1])) if len(where) > 1 else "")
    for (x, y), members in sorted(stamps.items()):
        shown = ["%s at byte %d" % (named(where), at) for where, _, at in members[:MAX_MEMBERS]]
        more = " and %d more" % (len(members) - MAX_MEMBERS) if len(members) > MAX_MEMBERS else ""
        lines.append("  a time stamp: %s and %s in the %s header of %s%s" % (
            when(x), when(y), "/".join(sorted({k for _, k, _ in members})), ", ".join(shown), more))
    for where, text in found:
        lines.append("  %s: %s" % (named(where), text))
    if len(found) >= MAX_MEMBERS:
        lines.append("  (the first %d differences)" % MAX_MEMBERS)
    return "\n".join(lines)


def main(argv):
    import argparse
    p = argparse.ArgumentParser()
    p.add_argument("first")
    p.add_argument("second")
    p.add_argument("--unstripped", action="append", default=[], metavar="MEMBER=A:B")
    args = p.parse_args(argv)
    unstripped = {}
    for item in args.unstripped:
        member, _, pair = item.partition("=")
        x, _, y = pair.partition(":")
        unstripped[member] = (x, y)
    text = explain(args.first, args.second, unstripped)
    if text is None:
        return 0
    print(text)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
