#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""differences.py, run as the reproducibility tests run it, on pairs of
artefacts that differ in one known way: a .deb (ar, gzip, tar) whose member
differs by its time stamp, by an embedded build path, by a time stamp in its
bytes, or by its code (an executable linked with another version of an
input library, stripped as the packages ship it); a zip member's time; a
gzip header. Each message must name the member, the offset and the cause.

  differences_test.py --cxx COMPILER [--strip STRIP]
"""

import argparse
import gzip
import io
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "differences.py")
EPOCH = 1765000000  # 2025-12-06 05:46:40 UTC


def tar_gz(files, mtime=EPOCH, gzip_mtime=EPOCH):
    """files: {name: bytes, or (bytes, mtime)}."""
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as t:
        for name, content in files.items():
            if isinstance(content, tuple):
                content, when = content
            else:
                when = mtime
            info = tarfile.TarInfo("./" + name)
            info.size, info.mtime, info.mode = len(content), when, 0o755
            t.addfile(info, io.BytesIO(content))
    out = io.BytesIO()
    with gzip.GzipFile(fileobj=out, mode="wb", mtime=gzip_mtime, filename="") as g:
        g.write(raw.getvalue())
    return out.getvalue()


def ar(members):
    out = b"!<arch>\n"
    for name, content in members:
        out += b"%-16s%-12d%-6d%-6d%-8s%-10d`\n" % (name.encode(), EPOCH, 0, 0, b"100644", len(content))
        out += content + (b"\n" if len(content) & 1 else b"")
    return out


def deb(files, **kw):
    control = tar_gz({"control": b"Package: tool\nVersion: 1\n"})
    return ar([("debian-binary", b"2.0\n"), ("control.tar.gz", control),
               ("data.tar.gz", tar_gz(files, **kw))])


def zip_of(files, date):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, content in files.items():
            z.writestr(zipfile.ZipInfo(name, date), content)
    return out.getvalue()


# An executable of a main and an input library; the second build's library
# has a longer function, as when the library was upgraded between builds.
MAIN = "int helper(int);\nint main(int argc, char **) { return helper(argc); }\n"
LIBRARY = {
    "first": 'extern "C++" int helper(int x) { return x + 1; }\n',
    "second": 'extern "C++" int helper(int x) {\n'
              '  volatile int y = x; for (int i = 0; i < 8; ++i) y = y * 3 + i; return y;\n}\n',
}


def executables(cxx, strip, work):
    """{build: (stripped, unstripped)} for the two builds, made in the same
    folder so that only the library's code differs."""
    out = {}
    src = os.path.join(work, "src")
    os.makedirs(src)
    with open(os.path.join(src, "main.cc"), "w") as f:
        f.write(MAIN)
    for build, code in LIBRARY.items():
        with open(os.path.join(src, "input.cc"), "w") as f:
            f.write(code)
        exe = os.path.join(src, "tool")
        subprocess.run([cxx, "-O1", "-o", exe, "main.cc", "input.cc"], cwd=src, check=True, timeout=120)
        unstripped = os.path.join(work, build + "-tool")
        shutil.move(exe, unstripped)
        stripped = os.path.join(work, build + "-stripped")
        shutil.copy(unstripped, stripped)
        subprocess.run([strip, stripped], check=True, timeout=60)
        out[build] = (open(stripped, "rb").read(), unstripped, open(unstripped, "rb").read())
    return out


def pe(stamp):
    """A PE file's headers, one section of code: what a link time lands in."""
    coff = struct.pack("<HHIIIHH", 0x8664, 1, stamp, 0, 0, 0, 0x22)
    section = struct.pack("<8sIIIIIIHHI", b".text", 16, 0x1000, 16, 0x200, 0, 0, 0, 0, 0x60000020)
    head = b"MZ" + b"\0" * 58 + struct.pack("<I", 0x40) + b"PE\0\0" + coff + section
    return head + b"\0" * (0x200 - len(head)) + b"\xc3" * 16


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cxx", required=True)
    p.add_argument("--strip", default="strip")
    args = p.parse_args()
    work = tempfile.mkdtemp(prefix="differences-")
    try:
        exe = executables(args.cxx, args.strip, work)
        padding = b"\0" * 100
        stamp = struct.pack("<I", EPOCH), struct.pack("<I", EPOCH + 3600)
        # name, first, second, unstripped executables, texts the message must hold.
        cases = [
            ("a member's time stamp in its archive",
             deb({"usr/bin/tool": b"same", "usr/share/doc/tool/README": b"text"}),
             deb({"usr/bin/tool": (b"same", EPOCH + 60), "usr/share/doc/tool/README": b"text"}),
             None, ["usr/bin/tool (in data.tar.gz", "a time stamp", "tar header",
                    "2025-12-06 05:46:40 UTC", "2025-12-06 05:47:40 UTC"]),
            ("a build folder's path in a member",
             deb({"usr/bin/tool": padding + b"/build/a/src/main.cc\0"}),
             deb({"usr/bin/tool": padding + b"/build/b-source/src/main.cc\0"}),
             None, ["usr/bin/tool (in data.tar.gz", "byte 107 (0x6b)", "a path",
                    "'/build/a/src/main.cc' in the first", "'/build/b-source/src/main.cc' in the second"]),
            ("a time stamp in a member's bytes",
             deb({"usr/lib/tool/data": padding + stamp[0] + padding}),
             deb({"usr/lib/tool/data": padding + stamp[1] + padding}),
             None, ["usr/lib/tool/data (in data.tar.gz", "byte 100 (0x64)", "a time stamp at the offset",
                    "2025-12-06 05:46:40 UTC and 2025-12-06 06:46:40 UTC"]),
            ("another input library, stripped executables",
             deb({"usr/bin/tool": exe["first"][0]}), deb({"usr/bin/tool": exe["second"][0]}),
             {"usr/bin/tool": (exe["first"][1], exe["second"][1])},
             ["usr/bin/tool (in data.tar.gz", "in the ELF program headers", "sections of other sizes: ",
              "functions of other sizes (in the unstripped executables): ", "helper",
              "a different compiler or input library"]),
            ("another input library, with symbols",
             deb({"usr/bin/tool": exe["first"][2]}), deb({"usr/bin/tool": exe["second"][2]}),
             None, ["usr/bin/tool (in data.tar.gz", "functions of other sizes: ", "helper"]),
            ("a Windows executable's link time",
             pe(EPOCH), pe(EPOCH + 7200), None,
             ["byte 72 (0x48)", "in the PE headers", "a time stamp at the offset",
              "the PE header's time stamp (byte 72): 2025-12-06 05:46:40 UTC and 2025-12-06 07:46:40 UTC"]),
            ("a zip member's time",
             zip_of({"tool/README.txt": b"text"}, (2025, 12, 6, 5, 46, 40)),
             zip_of({"tool/README.txt": b"text"}, (2025, 12, 6, 5, 46, 42)),
             None, ["tool/README.txt", "a time stamp", "zip header",
                    "2025-12-06 05:46:40 UTC and 2025-12-06 05:46:42 UTC"]),
            ("the gzip header's time",
             tar_gz({"tool": b"same"}), tar_gz({"tool": b"same"}, gzip_mtime=EPOCH + 1),
             None, ["byte 4 on: a time stamp: the gzip header's"]),
            ("a member only in one",
             deb({"usr/bin/tool": b"same"}), deb({"usr/bin/tool": b"same", "usr/bin/extra": b"x"}),
             None, ["data.tar.gz", "only in the second ['usr/bin/extra']"]),
        ]
        problems = []
        for name, first, second, unstripped, texts in cases:
            paths = []
            for which, data in (("first", first), ("second", second)):
                paths.append(os.path.join(work, "%s.%s" % (which, {b"PK": "zip", b"MZ": "exe"}.get(data[:2], "deb"))))
                with open(paths[-1], "wb") as f:
                    f.write(data)
            cmd = [sys.executable, TOOL, *paths]
            for member, (x, y) in (unstripped or {}).items():
                cmd += ["--unstripped", "%s=%s:%s" % (member, x, y)]
            r = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
            missing = [t for t in texts if t not in r.stdout]
            if r.returncode != 1 or missing:
                problems.append("%s: exit %d, lacks %s:\n%s%s" % (name, r.returncode, missing,
                                                                  r.stdout, r.stderr))
        # The same bytes: nothing to say.
        same = os.path.join(work, "same.deb")
        with open(same, "wb") as f:
            f.write(deb({"usr/bin/tool": b"x"}))
        r = subprocess.run([sys.executable, TOOL, same, same], capture_output=True, text=True, timeout=60)
        if r.returncode != 0 or r.stdout:
            problems.append("the same file: exit %d, %r" % (r.returncode, r.stdout))
        if problems:
            print("FAIL:\n" + "\n\n".join(problems), file=sys.stderr)
            return 1
        print("each difference is named with its member, offset and cause")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
