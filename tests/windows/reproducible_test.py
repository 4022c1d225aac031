#!/usr/bin/env python3
"""The Windows executables are the same bytes when built from another folder.

The sources (tracked and new files, as the working tree has them) are copied
into a temporary folder of another name, configured there with the same
toolchain, build type and revision as the build under test, and only the
executables are built; each must be byte-identical with the build's own.
What this proves: no source or build folder in what is compiled (debug
information included) and no link time in the PE header, the version
resources included. Where one differs, the offset and the cause are named
(tests/reproducible/differences.py).
"""
import argparse
import filecmp
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reproducible"))
import differences  # noqa: E402

EXES = ("vaultquill-engine", "vaultquillctl")


def cache(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        m = re.search(rf"^{name}:[A-Z]+=(.*)$", f.read(), re.M)
    return m.group(1) if m else ""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--cmake", required=True)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    with open(os.path.join(build, "generated", "build_revision.h"), encoding="utf-8") as f:
        revision = re.search(r'ENGINE_BUILD_REVISION "([0-9a-f]{7})"', f.read()).group(1)
    exes = [e for e in EXES if os.path.exists(os.path.join(build, e + ".exe"))]

    work = tempfile.mkdtemp(prefix="vq-repro-")
    try:
        source = os.path.join(work, "elsewhere", "sources")
        files = subprocess.run(["git", "-C", args.source, "ls-files", "-z", "-co", "--exclude-standard"],
                               capture_output=True, check=True).stdout.decode().split("\0")
        for rel in filter(None, files):
            src = os.path.join(args.source, rel)
            if os.path.isfile(src):
                os.makedirs(os.path.dirname(os.path.join(source, rel)), exist_ok=True)
                shutil.copy2(src, os.path.join(source, rel))
        other = os.path.join(work, "another-build")
        configure = [args.cmake, "-S", source, "-B", other, "-G", "Ninja", "-Wno-dev",
                     "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(source, "cmake", "windows", "toolchain.cmake"),
                     "-DCMAKE_BUILD_TYPE=" + cache(build, "CMAKE_BUILD_TYPE"),
                     "-DENGINE_WERROR=" + (cache(build, "ENGINE_WERROR") or "OFF"),
                     "-DENGINE_TESTS=OFF", "-DENGINE_BUILD_REVISION=" + revision]
        for step in (configure, [args.cmake, "--build", other, "-j", "2", "--target", *exes]):
            p = subprocess.run(step, capture_output=True, text=True)
            if p.returncode != 0:
                print(f"FAIL: {' '.join(step)}: exit {p.returncode}\n{p.stdout}{p.stderr}", file=sys.stderr)
                return 1
        failed = False
        for e in exes:
            a, b = os.path.join(build, e + ".exe"), os.path.join(other, e + ".exe")
            if filecmp.cmp(a, b, shallow=False):
                print(f"{e}.exe: the same bytes from {source}")
            else:
                failed = True
                print(f"FAIL: {e}.exe differs when built from {source}:\n{differences.explain(a, b)}",
                      file=sys.stderr)
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
