#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks of the .deb, .rpm and .tar.gz packages, one step per CTest test.

  build         configure, build and pack the `package` preset into WORK/a;
                any warning while doing so fails it
  warnings      a compiler warning stops the `package` preset's build
  reproducible  the same from a copy of the sources in another folder, into
                WORK/b; the two .deb, .rpm and .tar.gz files must be
                byte-identical, else the members that differ are named with
                the offset and the cause (tests/reproducible/differences.py)
  lintian       no lintian error; every warning is explained in
                docs/packages.md
  contents      the .rpm's and the .tar.gz's file lists, and the table of
                docs/packages.md of what the packages install, match the
                .deb's
  hardening     the .deb's executables are hardened: hardening-check on
                vaultquillctl, readelf on the static engine (which
                hardening-check misreads), and the build's compile flags
  install       dpkg -i, a request through the manifests its postinst wrote,
                dpkg -r, dpkg -P, inside a private mount namespace over an
                overlay of / whose writes go to a tmpfs: the machine is never
                changed; what the maintainer scripts print, not a terminal
                here, has no colour code and no blank line
  mixed         the package and scripts/install.sh in each order, and
                install.sh into two prefixes, in the same kind of overlay:
                after each step one registration, the one installed last,
                serves a request; each removal leaves the other's; nothing
                is left at the end; the package's steps print plain lines

Exit status 77 marks a step that cannot run here (tools missing, not root),
unless ENGINE_REQUIRE_PACKAGING=1.
"""

import argparse
import atexit
import glob
import hashlib
import json
import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reproducible"))
import differences  # noqa: E402

SKIP = 77
HOST_ENGINE = "/usr/bin/vaultquill-engine"
# Where root's -i (the package's postinst) registers the engine.
MANIFESTS = tuple(folder + "/com.vaultquill.engine.nativemessage.json" for folder in (
    "/usr/lib/mozilla/native-messaging-hosts", "/etc/opt/chrome/native-messaging-hosts",
    "/etc/chromium/native-messaging-hosts"))
# What dpkg itself writes while installing and removing: its database, its
# log, and the man-db index that its trigger refreshes.
DPKG_BOOKKEEPING = ("var/lib/dpkg/", "var/log/dpkg.log", "var/cache/man/", "var/cache/ldconfig/")


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def skip(message):
    # The test command installs every tool: there, a skip is a failure.
    if os.environ.get("ENGINE_REQUIRE_PACKAGING") == "1":
        fail(message + " (ENGINE_REQUIRE_PACKAGING=1)")
    print("SKIP: " + message, file=sys.stderr)
    sys.exit(SKIP)


def skip_unless_root():
    # Not being root is no missing tool: the step skips wherever it runs, with
    # the reason the test command counts in its summary.
    if os.geteuid() != 0:
        print("SKIP: needs root", file=sys.stderr)
        sys.exit(SKIP)


_scratch_home = None


def scratch_home():
    """A HOME of the test's own for rpm and rpmbuild (through cpack): Debian's
    rpm keeps its database in ~/.rpmdb, which must not land in the real home."""
    global _scratch_home
    if _scratch_home is None:
        _scratch_home = tempfile.mkdtemp(prefix="package-home-")
        atexit.register(shutil.rmtree, _scratch_home, True)
    return _scratch_home


def run(cmd, timeout=1800, check=True, **kw):
    print("+ " + " ".join(cmd), flush=True)
    r = subprocess.run(cmd, timeout=timeout, text=True, capture_output=True, **kw)
    if check and r.returncode != 0:
        fail("%s exited %d\n%s%s" % (cmd[0], r.returncode, r.stdout, r.stderr))
    return r


def need(*tools):
    # The system folders too: a normal user's PATH often lacks them (chroot).
    path = os.pathsep.join([os.environ.get("PATH", os.defpath), "/usr/sbin", "/sbin"])
    missing = [t for t in tools if shutil.which(t, path=path) is None]
    if missing:
        skip("not installed: " + " ".join(missing))


def package_file(tree, pattern):
    found = sorted(glob.glob(os.path.join(tree, "packages", pattern)))
    if len(found) != 1:
        fail("expected one %s in %s/packages, found %s (did package.build run?)"
             % (pattern, tree, found))
    return found[0]


# ---- build and reproducible --------------------------------------------------

def source_epoch(source):
    r = run(["git", "-C", source, "log", "-1", "--format=%ct"], check=False)
    return r.stdout.strip() if r.returncode == 0 and r.stdout.strip() else "0"


def source_revision(source):
    r = run(["git", "-C", source, "rev-parse", "--short=7", "HEAD"], check=False)
    return r.stdout.strip() if r.returncode == 0 and r.stdout.strip() else "0000000"


def no_warnings(r):
    """The compiler's are errors in this preset; the linker's, CMake's and
    the packagers' would pass unseen."""
    lines = [l for l in (r.stdout + r.stderr).splitlines() if re.search("warning", l, re.I)]
    if lines:
        fail("warnings while building the packages:\n%s\n%s%s"
             % ("\n".join(lines), r.stdout, r.stderr))


def build_packages(args, source, tree, settings=()):
    """The documented commands, with an explicit build folder and the cache
    SETTINGS given (a cross-build's toolchain)."""
    shutil.rmtree(tree, ignore_errors=True)
    env = dict(os.environ, SOURCE_DATE_EPOCH=source_epoch(args.source))
    # Both builds carry the revision of the checkout, also the one built from
    # a copy without git.
    no_warnings(run([args.cmake, "-S", source, "--preset", "package", "-B", tree, *settings,
                     "-DENGINE_BUILD_REVISION=" + source_revision(args.source)],
                    env=env, cwd=source))
    no_warnings(run([args.cmake, "--build", tree], env=env))
    no_warnings(run([args.cpack, "--config", os.path.join(tree, "CPackConfig.cmake")],
                    env=dict(env, HOME=scratch_home()), cwd=tree))


def step_build(args):
    need("dpkg-deb", "rpmbuild", "git")
    build_packages(args, args.source, os.path.join(args.work, "a"))
    print("built:", *os.listdir(os.path.join(args.work, "a", "packages")))


def step_warnings(args):
    # One compiler warning, given on the command line (a macro defined twice),
    # in one object of the engine: the package preset's build must stop on it.
    tree = os.path.join(args.work, "warnings")
    shutil.rmtree(tree, ignore_errors=True)
    run([args.cmake, "-S", args.source, "--preset", "package", "-B", tree,
         "-DCMAKE_CXX_FLAGS=-DENGINE_WARNING_PROBE=1 -DENGINE_WARNING_PROBE=2"], cwd=args.source)
    obj = "CMakeFiles/engine_core.dir/src/status.cc.o"
    r = run([args.cmake, "--build", tree, "--", obj], check=False)
    shutil.rmtree(tree, ignore_errors=True)
    out = r.stdout + r.stderr
    if "ENGINE_WARNING_PROBE" not in out:
        fail("the probe's warning did not show: %s" % out)
    if r.returncode == 0:
        fail("the package build went on after a compiler warning")
    print("a compiler warning stops the package build")


def step_reproducible(args):
    need("dpkg-deb", "rpmbuild", "git")
    kinds = ("*.deb", "*.rpm", "*-linux-*.tar.gz")
    firsts = [package_file(os.path.join(args.work, "a"), kind) for kind in kinds]
    # A copy of the sources (tracked and new files, not build output) in
    # another folder, built in another folder: no path may reach the package.
    copy = os.path.join(args.work, "b-source")
    shutil.rmtree(copy, ignore_errors=True)
    files = run(["git", "-C", args.source, "ls-files", "-z", "--cached", "--others",
                 "--exclude-standard"]).stdout.split("\0")
    for rel in filter(None, files):
        src = os.path.join(args.source, rel)
        if os.path.isfile(src):
            os.makedirs(os.path.dirname(os.path.join(copy, rel)), exist_ok=True)
            shutil.copy2(src, os.path.join(copy, rel))
    tree = os.path.join(args.work, "b")
    build_packages(args, copy, tree)
    # The installed executables are stripped: the build trees' own name the
    # functions that differ.
    unstripped = {"usr/bin/" + exe: (os.path.join(args.work, "a", exe), os.path.join(tree, exe))
                  for exe in ("vaultquill-engine", "vaultquillctl")}
    for kind, first in zip(kinds, firsts):
        second = package_file(tree, kind)
        a, b = open(first, "rb").read(), open(second, "rb").read()
        if a != b:
            fail("the two builds differ: %s\n%s" % (os.path.basename(first),
                                                    differences.explain(first, second, unstripped)))
        print("identical: %s, %d bytes, sha256 %s" % (os.path.basename(first), len(a),
                                                    hashlib.sha256(a).hexdigest()))


# ---- lintian -----------------------------------------------------------------

# The document on the packages: what they install, and why lintian warns.
PACKAGES_DOC = "docs/packages.md"


def packages_doc(source):
    return open(os.path.join(source, PACKAGES_DOC), encoding="utf-8").read()


def step_lintian(args):
    need("lintian")
    deb = package_file(os.path.join(args.work, "a"), "*.deb")
    r = run(["lintian", "--pedantic", "--tag-display-limit", "0", deb], check=False)
    print(r.stdout + r.stderr)
    lines = [l for l in r.stdout.splitlines() if l[:2] in ("E:", "W:")]
    errors = [l for l in lines if l.startswith("E:")]
    if errors:
        fail("lintian errors:\n" + "\n".join(errors))
    section = packages_doc(args.source)
    unexplained = [l for l in lines if l.split()[2] not in section]
    if unexplained:
        fail("lintian warnings not explained in %s:\n" % PACKAGES_DOC
             + "\n".join(unexplained))


# ---- contents ----------------------------------------------------------------

def deb_entries(deb):
    """{path: 'd' or 'f'} of the data part, paths absolute without a final /."""
    out = {}
    for line in run(["dpkg-deb", "--contents", deb]).stdout.splitlines():
        mode, name = line.split()[0], line.split(None, 5)[5].split(" -> ")[0]
        name = "/" + name.lstrip("./").rstrip("/")
        if name != "/":
            out[name] = "d" if mode.startswith("d") else "f"
    return out


# Files that only the .deb carries.
DEBIAN_ONLY = ("/usr/share/lintian/overrides/",)
# A row of the table of installed files in PACKAGES_DOC: a file, or a folder (ending
# in /) whose files the second column names in backquotes.
FILES_ROW = re.compile(r"^\| `(/[^`]*)` \| (.*) \|$", re.M)


def documented_files(source):
    table = packages_doc(source)
    files = set()
    for path, what in FILES_ROW.findall(table):
        if path.endswith("/"):
            files |= {path + name for name in re.findall(r"`([^`/]+)`", what)}
        else:
            files.add(path)
    return files


def step_contents(args):
    need("dpkg-deb", "rpm")
    tree = os.path.join(args.work, "a")
    deb = deb_entries(package_file(tree, "*.deb"))
    rpm_path = package_file(tree, "*.rpm")
    rpm_env = dict(os.environ, HOME=scratch_home())
    rpm_files = set(run(["rpm", "-qlp", rpm_path], env=rpm_env).stdout.split())
    rpm_dirs = {l.split()[-1] for l in run(["rpm", "-qlpv", rpm_path], env=rpm_env).stdout.splitlines()
                if l.startswith("d")}
    deb_files = {p for p, k in deb.items() if k == "f"}
    expected = {p for p in deb_files if not p.startswith(DEBIAN_ONLY)}
    problems = []
    if rpm_files - rpm_dirs != expected:
        problems.append("files only in the .deb: %s; only in the .rpm: %s"
                        % (sorted(expected - rpm_files), sorted(rpm_files - rpm_dirs - expected)))
    # The .rpm owns only the folders that are the package's own.
    if not rpm_dirs <= {p for p, k in deb.items() if k == "d"}:
        problems.append("folders the .deb lacks: %s" % sorted(rpm_dirs - set(deb)))
    for system in ("/etc", "/etc/opt", "/usr", "/usr/bin", "/usr/lib", "/usr/lib/mozilla",
                   "/etc/chromium", "/usr/share/doc"):
        if system in rpm_dirs:
            problems.append("the .rpm owns the system folder " + system)
    # No file that another install writes too: the manifests come from the
    # maintainer scripts, in both packages; nothing under /etc, no conffiles.
    control_names = set(run(["sh", "-c", 'dpkg-deb --ctrl-tarfile "$1" | tar -t', "sh",
                             package_file(tree, "*.deb")]).stdout.split())
    rpm_config = run(["rpm", "-qp", "--configfiles", rpm_path], env=rpm_env).stdout.split()
    rpm_scripts = run(["rpm", "-qp", "--scripts", rpm_path], env=rpm_env).stdout
    etc = [p for p in deb_files | rpm_files if p.startswith("/etc/")]
    if "./conffiles" in control_names or rpm_config or etc:
        problems.append("configuration files: %s, rpm %s, under /etc %s"
                        % (sorted(control_names), rpm_config, etc))
    if not {"./postinst", "./prerm"} <= control_names or \
            "postinstall scriptlet" not in rpm_scripts or "preuninstall scriptlet" not in rpm_scripts:
        problems.append("maintainer scripts: .deb %s, .rpm %r" % (sorted(control_names), rpm_scripts))
    # The .tar.gz holds the same tree under one top folder.
    tgz = package_file(tree, "*.tar.gz")
    names = run(["tar", "-tzf", tgz]).stdout.split()
    tops = {n.split("/")[0] for n in names}
    if len(tops) != 1:
        fail(".tar.gz has more than one top folder: %s" % sorted(tops))
    top = tops.pop()
    tgz_files = {"/" + os.path.relpath(n, top) for n in names if not n.endswith("/")}
    if tgz_files != expected:
        problems.append(".tar.gz differs: missing %s, extra %s"
                        % (sorted(expected - tgz_files), sorted(tgz_files - expected)))
    # The documents a user of the package needs: the README leads to them.
    docs = ["/usr/share/doc/vaultquill-engine/" + name
            for name in ("copyright", "README.md", "installing.md", "vaultquillctl.md",
                         "security.md", "packages.md", "protocol.md")]
    for path in [HOST_ENGINE] + docs:
        if path not in deb_files:
            problems.append("the .deb lacks " + path)
    listed = documented_files(args.source)
    if listed != deb_files:
        problems.append(PACKAGES_DOC + "'s table of installed files lists %s, which the .deb lacks, "
                        "and misses %s" % (sorted(listed - deb_files), sorted(deb_files - listed)))
    if problems:
        fail("\n".join(problems))
    print("same %d files in the .deb, the .rpm and the .tar.gz" % len(expected))


# ---- hardening ---------------------------------------------------------------

# What every compile of the executables' sources carries (cmake/hardening.cmake).
HARDENING_COMPILE_FLAGS = ("-fPIE", "-fstack-protector-strong", "-D_FORTIFY_SOURCE=2",
                           "-fstack-clash-protection", "-fcf-protection")
# Debian's own libraries carry no CET marking, so no program linked with them
# can have control-flow integrity; hardening-check says "no" for that alone.
HARDENING_NOT_AVAILABLE = ("Control flow integrity",)


def hardening_problems(report):
    """The lines of a hardening-check report that say "no", but for what
    cannot be had here."""
    out = []
    for line in report.splitlines()[1:]:
        name, _, verdict = line.strip().partition(":")
        if verdict.strip().startswith("no") and name not in HARDENING_NOT_AVAILABLE:
            out.append(line.strip())
    return out


def static_pie_problems(path):
    """readelf's view of a static PIE linked with full RELRO."""
    problems = []
    header = run(["readelf", "-hW", path]).stdout
    if not any(l.split()[:2] == ["Type:", "DYN"] for l in header.splitlines()):
        problems.append("not a position-independent executable (ELF type is not DYN)")
    segments = run(["readelf", "-lW", path]).stdout
    types = {l.split()[0] for l in segments.splitlines() if l.startswith("  ") and l.split()}
    if "INTERP" in types:
        problems.append("asks for a program interpreter: not static")
    if "GNU_RELRO" not in types:
        problems.append("no GNU_RELRO segment")
    dynamic = run(["readelf", "-dW", path]).stdout
    if not any("BIND_NOW" in l or ("FLAGS_1" in l and " NOW" in l) for l in dynamic.splitlines()):
        problems.append("no BIND_NOW: relocations are not all applied at start")
    if not any("FLAGS_1" in l and "PIE" in l for l in dynamic.splitlines()):
        problems.append("no PIE flag in the dynamic section")
    return problems


def compile_flag_problems(tree, source, flags=HARDENING_COMPILE_FLAGS):
    """Sources of the executables compiled without the whole set of flags."""
    commands = json.load(open(os.path.join(tree, "compile_commands.json")))
    checked, problems = 0, []
    for entry in commands:
        path = os.path.relpath(entry["file"], source)
        if not path.startswith("src" + os.sep):
            continue
        checked += 1
        words = entry.get("arguments") or entry["command"].split()
        missing = [f for f in flags if f not in words]
        if missing:
            problems.append("%s: compiled without %s" % (path, " ".join(missing)))
    if checked == 0:
        problems.append("no source of the executables in compile_commands.json")
    return problems


def step_hardening(args):
    need("dpkg-deb", "readelf", "hardening-check")
    tree = os.path.join(args.work, "a")
    root = tempfile.mkdtemp(prefix="package-hardening-")
    try:
        run(["dpkg-deb", "-x", package_file(tree, "*.deb"), root])
        problems = []
        ctl = in_root(root, "/usr/bin/vaultquillctl")
        report = run(["hardening-check", "--verbose", ctl], check=False).stdout
        print(report)
        problems += ["vaultquillctl: " + p for p in hardening_problems(report)]
        engine = in_root(root, HOST_ENGINE)
        print(run(["hardening-check", engine], check=False).stdout)
        problems += ["vaultquill-engine: " + p for p in static_pie_problems(engine)]
    finally:
        shutil.rmtree(root)
    problems += compile_flag_problems(tree, args.source)
    if problems:
        fail("\n".join(problems))
    print("vaultquillctl and the static engine are hardened")


# ---- install -----------------------------------------------------------------

def snapshot(upper):
    """What the overlay's upper layer holds: every change made to /."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(upper):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, upper)
            st = os.lstat(full)
            if stat.S_ISREG(st.st_mode):
                digest = hashlib.sha256(open(full, "rb").read()).hexdigest()
                out[rel] = ("file", stat.S_IMODE(st.st_mode), digest)
            elif stat.S_ISLNK(st.st_mode):
                out[rel] = ("link", os.readlink(full))
            elif stat.S_ISCHR(st.st_mode) and st.st_rdev == 0:
                out[rel] = ("removed",)
            elif stat.S_ISDIR(st.st_mode):
                out[rel] = ("dir", stat.S_IMODE(st.st_mode))
            else:
                out[rel] = ("other", st.st_mode)
    return out


def same_as_system(rel, entry):
    """A copied-up entry that equals the real one is no change."""
    real = "/" + rel
    if entry[0] == "dir":
        return os.path.isdir(real) and not os.path.islink(real)
    if entry[0] == "file" and os.path.isfile(real) and not os.path.islink(real):
        return hashlib.sha256(open(real, "rb").read()).hexdigest() == entry[2]
    return False


def frame(text):
    body = text.encode()
    return struct.pack("=I", len(body)) + body


def in_root(root, path):
    return os.path.join(root, path.lstrip("/"))


def chroot(root, *cmd, user=None, check=True, **kw):
    # The overlay's own /tmp: the step's TMPDIR may be on a file system that
    # the overlay of / does not show, and what is left there counts as a change.
    spec = ["--userspec=" + user] if user else []
    kw.setdefault("env", dict(os.environ, TMPDIR="/tmp"))
    return run(["chroot", *spec, root, *cmd], check=check, **kw)


def round_trip(root, manifest_path, manifest):
    """Starts the engine the manifest names, as a browser would, as nobody."""
    engine = manifest["path"]
    if "allowed_origins" in manifest:
        browser_args = [manifest["allowed_origins"][0]]
    else:
        browser_args = [manifest_path, manifest["allowed_extensions"][0]]
    empty = tempfile.mkdtemp(prefix="credentials-", dir=in_root(root, "/tmp"))
    os.chmod(empty, 0o755)
    request = frame(json.dumps({"cmd": "GetCredentials", "url": "https://example.org/",
                                "directory": "/tmp/" + os.path.basename(empty)}))
    r = subprocess.run(["chroot", "--userspec=nobody:nogroup", root, "env", "-i",
                        "-C", os.path.dirname(engine), "PATH=/usr/bin:/bin", "HOME=/nonexistent",
                        engine, *browser_args], input=request, capture_output=True, timeout=30)
    shutil.rmtree(empty)
    expected = struct.pack("<I", 4) + b"null"
    if r.returncode != 0 or r.stdout != expected:
        fail("request through %s: status %d, reply %r, stderr %r"
             % (manifest_path, r.returncode, r.stdout, r.stderr))


class Overlay:
    """/ overlaid, its writes going to a tmpfs in base: the root to chroot into
    and the upper layer that shows every change. Mounted in this process's
    own mount namespace (the step runs under unshare -m)."""

    def __init__(self, base):
        self.base = base

    def __enter__(self):
        run(["mount", "-t", "tmpfs", "-o", "mode=0700", "overlay-test", self.base])
        self.upper, work, self.root = (os.path.join(self.base, d)
                                       for d in ("upper", "work", "root"))
        for d in (self.upper, work, self.root):
            os.mkdir(d)
        run(["mount", "-t", "overlay", "overlay", "-o",
             "lowerdir=/,upperdir=%s,workdir=%s" % (self.upper, work), self.root])
        for fs in ("/proc", "/dev", "/sys"):
            run(["mount", "--rbind", fs, in_root(self.root, fs)])
            run(["mount", "--make-rslave", in_root(self.root, fs)])
        return self

    def __exit__(self, *exc):
        run(["umount", "-R", "-l", self.root], check=False)
        run(["umount", "-l", self.base], check=False)


def without_ours(root, deb_files, deb_dirs):
    """Whatever this machine has installed or registered of ours is taken away
    in the overlay, so that the test starts from "not installed"."""
    if chroot(root, "dpkg-query", "-W", "-f=${Status}", "vaultquill-engine",
              check=False).stdout.strip() not in ("", "unknown ok not-installed"):
        chroot(root, "dpkg", "--purge", "vaultquill-engine")
    for path in list(deb_files) + list(MANIFESTS):
        if os.path.lexists(in_root(root, path)) and not path.startswith("/usr/share/doc/"):
            os.remove(in_root(root, path))
    for path in sorted({os.path.dirname(m) for m in MANIFESTS}):
        if os.path.isdir(in_root(root, path)) and not os.listdir(in_root(root, path)):
            os.rmdir(in_root(root, path))
    # An install by scripts/install.sh on this machine (the quick start's
    # first command), as its record lists it: its files, then the folders it
    # made, deepest first, once empty.
    for prefix in ("/usr/local", "/opt/vq"):
        record = in_root(root, prefix + "/share/vaultquill-engine")
        if not os.path.isdir(record):
            continue
        folders = []
        info = os.path.join(record, "install_info.txt")
        if os.path.isfile(info):
            for line in open(info):
                kind, _, path = line.rstrip("\n").partition(" ")
                if kind in ("created", "browser-folder") and path.startswith("/"):
                    folders.append(path)
        listed = os.path.join(record, "install_manifest.txt")
        if os.path.isfile(listed):
            for line in open(listed):
                path = line.rstrip("\n")
                if path.startswith("/") and os.path.lexists(in_root(root, path)):
                    os.remove(in_root(root, path))
        shutil.rmtree(record)
        for path in sorted(set(folders), key=len, reverse=True):
            full = in_root(root, path)
            if os.path.isdir(full) and not os.path.islink(full) and not os.listdir(full):
                os.rmdir(full)


def registered(root):
    """{manifest: the engine it names, or None when it is missing}."""
    out = {}
    for path in MANIFESTS:
        full = in_root(root, path)
        out[path] = json.load(open(full))["path"] if os.path.exists(full) else None
    return out


def changes(upper, before):
    after = snapshot(upper)
    return sorted(rel for rel in set(before) | set(after)
                  if before.get(rel) != after.get(rel)
                  and not rel.startswith(DPKG_BOOKKEEPING)
                  and not (rel not in before and same_as_system(rel, after[rel])))


def log_problems(label, r):
    """Lines a log file would show badly in what a package step printed (the
    maintainer scripts' output, dpkg's around it): colour codes and blank
    lines, as the engine writes them for a terminal."""
    out, problems = r.stdout + r.stderr, []
    if "\x1b" in out:
        problems.append("%s: a colour code in its output: %r" % (
            label, [l for l in out.splitlines() if "\x1b" in l][:3]))
    if any(not l.strip() for l in out.rstrip("\n").split("\n")):
        problems.append("%s: a blank line in its output: %r" % (label, out))
    return problems


def package_status(root):
    return chroot(root, "dpkg-query", "-W", "-f=${Status}", "vaultquill-engine",
                  check=False).stdout.strip()


def install_in_namespace(args):
    deb = package_file(os.path.join(args.work, "a"), "*.deb")
    entries = deb_entries(deb)
    deb_files = sorted(p for p, k in entries.items() if k == "f")
    deb_dirs = sorted((p for p, k in entries.items() if k == "d"), key=len, reverse=True)
    with Overlay(args.mount_dir) as o:
        root, upper = o.root, o.upper
        without_ours(root, deb_files, deb_dirs)
        existed = {p for p in deb_dirs if os.path.isdir(in_root(root, p))}
        # dpkg removes a package's folders once they are empty and no other
        # package lists them: a folder of the system that holds nothing but
        # such folders and that no package owns goes with ours on purge.
        unowned_empty = set()
        for p in deb_dirs:  # deepest first
            if p in existed and all(os.path.join(p, e) in unowned_empty
                                    for e in os.listdir(in_root(root, p))) and chroot(
                    root, "dpkg-query", "--search", p, check=False).returncode != 0:
                unowned_empty.add(p)
        shutil.copy(deb, in_root(root, "/tmp/vaultquill-engine.deb"))
        before = snapshot(upper)

        # No terminal to answer a question on: dpkg must not ask one.
        shown = [("dpkg -i", chroot(root, "dpkg", "--install", "/tmp/vaultquill-engine.deb",
                                    stdin=subprocess.DEVNULL))]
        if any(engine != HOST_ENGINE for engine in registered(root).values()):
            fail("after dpkg -i the manifests name %s" % registered(root))
        for path in MANIFESTS:
            m = json.load(open(in_root(root, path)))
            if m["type"] != "stdio" or m["name"] + ".json" != os.path.basename(path):
                fail("manifest %s: %s" % (path, m))
            round_trip(root, path, m)
        if os.path.exists(in_root(root, "/usr/bin/vaultquillctl")):
            # 3: no browser is installed in there, which says so and fails nothing.
            doctor = chroot(root, "/usr/bin/vaultquillctl", "doctor", check=False)
            if doctor.returncode not in (0, 3):
                fail("vaultquillctl doctor ended with %d" % doctor.returncode)

        # The package has no configuration files: dpkg -r takes everything,
        # the registration included, and purging finds nothing more.
        shown.append(("dpkg -r", chroot(root, "dpkg", "--remove", "vaultquill-engine")))
        left = [p for p in deb_files + list(MANIFESTS) if os.path.lexists(in_root(root, p))]
        if left:
            fail("after dpkg -r, still present: %s" % left)
        status = package_status(root)
        if status not in ("", "unknown ok not-installed", "deinstall ok not-installed"):
            fail("after dpkg -r the package is %r" % status)
        shown.append(("dpkg -P", chroot(root, "dpkg", "--purge", "vaultquill-engine")))
        # Its output goes to apt's terminal or, as here, to a log file.
        problems = [p for label, r in shown for p in log_problems(label, r)]
        if problems:
            fail("\n".join(problems))
        left = [p for p in deb_dirs if p not in existed and os.path.lexists(in_root(root, p))]
        left += glob.glob(in_root(root, "/var/lib/dpkg/info/vaultquill-engine.*"))
        if left:
            fail("after dpkg -P, still present: %s" % left)
        changed = changes(upper, before)
        gone = [p for p in unowned_empty if not os.path.lexists(in_root(root, p))]
        taken = [r for r in changed if any(("/" + r + "/").startswith(p + "/") for p in gone)]
        if gone:
            print("note: purging removed these empty folders that no package owns: "
                  + " ".join(sorted(gone)))
        changed = [r for r in changed if r not in taken]
        if changed:
            fail("install and removal left changes behind: %s" % changed)
        print("installed, served a request through each of %d manifests, removed, purged: "
              "nothing left" % len(MANIFESTS))
    with Overlay(args.mount_dir) as o:
        engine_warns_in_postinst(o.root, deb, deb_files, deb_dirs)


# A Chromium registration made by hand that allows one more extension than
# the package's: its -i warns that the new manifest drops it.
EXTRA_ID = "p" * 32


def engine_warns_in_postinst(root, deb, deb_files, deb_dirs):
    """The engine's own log lines, as the postinst passes them on when its
    output is no terminal: the warning whole, with no colour code and no
    blank line."""
    without_ours(root, deb_files, deb_dirs)
    chromium = "/etc/chromium/native-messaging-hosts/com.vaultquill.engine.nativemessage.json"
    os.makedirs(os.path.dirname(in_root(root, chromium)), exist_ok=True)
    with open(in_root(root, chromium), "w") as f:
        json.dump({"name": "com.vaultquill.engine.nativemessage", "description": "by hand",
                   "path": "/opt/by-hand/vaultquill-engine", "type": "stdio",
                   "allowed_origins": ["chrome-extension://%s/" % EXTRA_ID]}, f)
    shutil.copy(deb, in_root(root, "/tmp/vaultquill-engine.deb"))
    r = chroot(root, "dpkg", "--install", "/tmp/vaultquill-engine.deb", stdin=subprocess.DEVNULL)
    problems = log_problems("dpkg -i over a manifest made by hand", r)
    if "allowed extension %s, which the new manifest drops" % EXTRA_ID not in r.stdout + r.stderr:
        problems.append("the engine's warning about %s is not shown: %r" % (EXTRA_ID, r.stdout + r.stderr))
    if problems:
        fail("\n".join(problems))
    print("the engine's warning during dpkg -i reads as plain lines")


def step_install(args):
    in_namespace(args, "install-ns")


def in_namespace(args, step):
    skip_unless_root()  # a private mount namespace
    need("dpkg", "dpkg-deb", "unshare", "chroot", "mount")
    base = tempfile.mkdtemp(prefix="package-overlay-")
    try:
        cmd = ["unshare", "-m", "--propagation", "private", sys.executable,
               os.path.abspath(__file__), step, "--mount-dir", base,
               "--work", args.work, "--source", args.source, "--cmake", args.cmake]
        if args.build:
            cmd += ["--build", args.build]
        r = subprocess.run(cmd, timeout=900)
    finally:
        os.rmdir(base)
    sys.exit(r.returncode)


# ---- mixed -------------------------------------------------------------------

# The install orders a user may take: each step and the engine that every
# manifest names after it (None: no registration), and texts its output holds.
LOCAL = "/usr/local/bin/vaultquill-engine"
OPT = "/opt/vq/bin/vaultquill-engine"
MIXED = [
    ("script, then the package", [
        ("script /usr/local", LOCAL, []),
        ("package", HOST_ENGINE, ["they started " + LOCAL, "scripts/uninstall.sh /usr/local"]),
        ("unscript /usr/local", HOST_ENGINE, ["Left the registrations of another engine"]),
        ("unpackage", None, []),
    ]),
    ("script, the package, the package removed first", [
        ("script /usr/local", LOCAL, []),
        ("package", HOST_ENGINE, []),
        ("unpackage", None, ["to register it again, run \"%s -i\"" % LOCAL]),
        ("unscript /usr/local", None, []),
    ]),
    ("the package, then the script", [
        ("package", HOST_ENGINE, []),
        ("script /usr/local", LOCAL, ["Before, they started " + HOST_ENGINE,
                                      "installed by the package vaultquill-engine",
                                      "apt remove vaultquill-engine"]),
        ("unpackage", LOCAL, ["the browsers start " + LOCAL]),
        ("unscript /usr/local", None, []),
    ]),
    ("the package, the script, the script removed", [
        ("package", HOST_ENGINE, []),
        ("script /usr/local", LOCAL, []),
        ("unscript /usr/local", None, ["to register it again: " + HOST_ENGINE + " -i"]),
        ("unpackage", None, []),
    ]),
    ("the script into two prefixes", [
        ("script /usr/local", LOCAL, []),
        ("script /opt/vq", OPT, ["Before, they started " + LOCAL,
                                 "installed by scripts/install.sh into /usr/local",
                                 "scripts/uninstall.sh /usr/local"]),
        ("unscript /usr/local", OPT, []),
        ("unscript /opt/vq", None, []),
    ]),
]


def mixed_in_namespace(args):
    deb = package_file(os.path.join(args.work, "a"), "*.deb")
    entries = deb_entries(deb)
    deb_files = sorted(p for p, k in entries.items() if k == "f")
    deb_dirs = sorted((p for p, k in entries.items() if k == "d"), key=len, reverse=True)
    scripts = os.path.join(args.source, "scripts")
    problems = []
    for name, steps in MIXED:
        with Overlay(args.mount_dir) as o:
            root = o.root
            without_ours(root, deb_files, deb_dirs)
            shutil.copy(deb, in_root(root, "/tmp/vaultquill-engine.deb"))
            before = snapshot(o.upper)
            for step, engine, texts in steps:
                what, _, prefix = step.partition(" ")
                env = ["env", "HOME=/root", "PATH=%s:/usr/sbin:/usr/bin:/sbin:/bin"
                       % os.path.dirname(args.cmake)]
                cmd = {"script": ["bash", os.path.join(scripts, "install.sh"),
                                  "--build-dir", args.build or "", prefix],
                       "unscript": ["bash", os.path.join(scripts, "uninstall.sh"), prefix],
                       "package": ["dpkg", "--install", "/tmp/vaultquill-engine.deb"],
                       "unpackage": ["dpkg", "--purge", "vaultquill-engine"]}[what]
                # No terminal: a question from dpkg would stop it.
                r = chroot(root, *env, *cmd, check=False, stdin=subprocess.DEVNULL)
                out = r.stdout + r.stderr
                print(out)
                label = "%s: %s" % (name, step)
                if r.returncode != 0:
                    problems.append("%s: exit status %d" % (label, r.returncode))
                    break
                if what in ("package", "unpackage"):
                    problems += log_problems(label, r)
                if what == "package" and package_status(root) != "install ok installed":
                    problems.append("%s: the package is %r" % (label, package_status(root)))
                now = registered(root)
                if set(now.values()) != {engine}:
                    problems.append("%s: the manifests name %s, not %s" % (label, now, engine))
                elif engine is not None:
                    for path in MANIFESTS:
                        round_trip(root, path, json.load(open(in_root(root, path))))
                problems += ["%s: the output lacks %r" % (label, t) for t in texts if t not in out]
            else:
                # cmake --install keeps its list of installed files in the build tree.
                build = (args.build or "").lstrip("/") + "/"
                left = [r for r in changes(o.upper, before) if not r.startswith(build)]
                if left:
                    problems.append("%s: left behind: %s" % (name, left))
    if problems:
        fail("\n".join(problems))
    print("each install order ends with one working registration, the last one installed")


# ---- packages for ARM ----------------------------------------------------------
# In the ARM cross-builds (tests/package/tests.cmake) the steps build and
# reproducible are cross-build and cross-reproducible, lintian and contents
# are those above on the ARM packages, and cross-check stands for hardening
# and install, which cannot run a foreign .deb here.

# Per architecture (as Debian names it): the package's architecture in each
# format, the ELF machine, the loader a native build names, and the flags its
# compiles carry besides the common ones.
CROSS = {
    "arm64": {"deb": "arm64", "rpm": "aarch64", "tar": "aarch64", "machine": "AArch64",
              "loader": "/lib/ld-linux-aarch64.so.1", "flags": ("-mbranch-protection=standard",)},
    "armhf": {"deb": "armhf", "rpm": "armv7hl", "tar": "armv7l", "machine": "ARM",
              "loader": "/lib/ld-linux-armhf.so.3", "flags": ()},
}
# cmake/hardening.cmake on every processor (x86's -fcf-protection aside).
CROSS_COMPILE_FLAGS = ("-fPIE", "-fstack-protector-strong", "-D_FORTIFY_SOURCE=2",
                       "-fstack-clash-protection")
CROSS_PACKAGES = ("*.deb", "*.rpm", "*.tar.gz")


def cross_build_packages(args, source, tree):
    """scripts/package.sh's commands for one ARM architecture."""
    build_packages(args, source, tree, (
        "-Wno-dev", "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(source, "cmake/linux/toolchain.cmake"),
        "-DENGINE_LINUX_ARCH=" + args.arch, "-DENGINE_CROSS_RUN_HERE=OFF"))


def step_cross_build(args):
    need("dpkg-deb", "dpkg-shlibdeps", "rpmbuild", "git")
    cross_build_packages(args, args.source, os.path.join(args.work, "a"))
    names = sorted(os.listdir(os.path.join(args.work, "a", "packages")))
    want = CROSS[args.arch]
    version = cache_value(os.path.join(args.work, "a"), "ENGINE_VERSION")
    for name in ("vaultquill-engine_%s_%s.deb" % (version, want["deb"]),
                 "vaultquill-engine-%s-1.%s.rpm" % (version, want["rpm"]),
                 "vaultquill-engine-%s-linux-%s.tar.gz" % (version, want["tar"])):
        if name not in names:
            fail("no %s among %s" % (name, names))
    print("built:", *names)


def copy_sources(args, copy):
    """The tracked and new files of the checkout (no build output) in copy."""
    shutil.rmtree(copy, ignore_errors=True)
    files = run(["git", "-C", args.source, "ls-files", "-z", "--cached", "--others",
                 "--exclude-standard"]).stdout.split("\0")
    for rel in filter(None, files):
        src = os.path.join(args.source, rel)
        if os.path.isfile(src):
            os.makedirs(os.path.dirname(os.path.join(copy, rel)), exist_ok=True)
            shutil.copy2(src, os.path.join(copy, rel))


def step_cross_reproducible(args):
    """Each of the three packages, built again from a copy of the sources in
    another folder, has the same bytes."""
    need("dpkg-deb", "dpkg-shlibdeps", "rpmbuild", "git")
    copy = os.path.join(args.work, "b-source")
    copy_sources(args, copy)
    tree = os.path.join(args.work, "b")
    cross_build_packages(args, copy, tree)
    problems, same = [], []
    unstripped = {"usr/bin/" + exe: (os.path.join(args.work, "a", exe), os.path.join(tree, exe))
                  for exe in ("vaultquill-engine", "vaultquillctl")}
    for pattern in CROSS_PACKAGES:
        first = package_file(os.path.join(args.work, "a"), pattern)
        second = package_file(tree, pattern)
        a, b = open(first, "rb").read(), open(second, "rb").read()
        if a != b:
            problems.append("%s: %s" % (os.path.basename(first),
                                        differences.explain(first, second, unstripped)))
        else:
            same.append("%s, %d bytes, sha256 %s" % (os.path.basename(first), len(a),
                                                     hashlib.sha256(a).hexdigest()))
    shutil.rmtree(copy, ignore_errors=True)
    if problems:
        fail("the two builds differ:\n" + "\n".join(problems))
    print("identical:\n" + "\n".join(same))


def cache_value(tree, name):
    for line in open(os.path.join(tree, "CMakeCache.txt")):
        if line.startswith(name + ":"):
            return line.rstrip("\n").partition("=")[2]
    fail("no %s in %s/CMakeCache.txt" % (name, tree))


def cross_elf_problems(path, arch):
    """A packaged executable for arch as a native build makes it: the right
    machine, position-independent, full RELRO, and when dynamic the system's
    own loader and no search path into the cross compiler's folder."""
    want = CROSS[arch]
    problems = []
    header = run(["readelf", "-hW", path]).stdout
    fields = {k.strip(): v.strip() for k, _, v in (l.partition(":") for l in header.splitlines())}
    if fields.get("Machine") != want["machine"]:
        problems.append("machine %r, not %r" % (fields.get("Machine"), want["machine"]))
    if arch == "armhf" and "hard-float" not in fields.get("Flags", ""):
        problems.append("not the hard-float ABI: %r" % fields.get("Flags"))
    segments = run(["readelf", "-lW", path]).stdout
    interp = re.search(r"Requesting program interpreter: ([^\]]+)\]", segments)
    if interp is None:
        # A static one: as the x86-64 engine is.
        return problems + static_pie_problems(path)
    if interp.group(1) != want["loader"]:
        problems.append("loader %s, not %s" % (interp.group(1), want["loader"]))
    if not any(l.split()[:2] == ["Type:", "DYN"] for l in header.splitlines()):
        problems.append("not a position-independent executable (ELF type is not DYN)")
    if "GNU_RELRO" not in segments:
        problems.append("no GNU_RELRO segment")
    dynamic = run(["readelf", "-dW", path]).stdout
    if not any("BIND_NOW" in l or ("FLAGS_1" in l and " NOW" in l) for l in dynamic.splitlines()):
        problems.append("no BIND_NOW: relocations are not all applied at start")
    if "(RPATH)" in dynamic or "(RUNPATH)" in dynamic:
        problems.append("a library search path: %s" % [l.strip() for l in dynamic.splitlines()
                                                       if "PATH)" in l])
    return problems


def step_cross_check(args):
    """The .deb's executables checked as packaged, and run under qemu-user:
    the engine's -V and a GetCredentials request, vaultquillctl's --version."""
    need("dpkg-deb", "readelf")
    if not args.emulator or not args.sysroot:
        fail("cross-check needs --emulator and --sysroot")
    tree = os.path.join(args.work, "a")
    deb = package_file(tree, "*.deb")
    info = run(["dpkg-deb", "--field", deb, "Architecture", "Depends"]).stdout
    problems = []
    if "Architecture: %s\n" % CROSS[args.arch]["deb"] not in info or "libc6" not in info:
        problems.append("control fields: %r" % info)
    root = tempfile.mkdtemp(prefix="package-cross-")
    try:
        run(["dpkg-deb", "-x", deb, root])
        engine, ctl = in_root(root, HOST_ENGINE), in_root(root, "/usr/bin/vaultquillctl")
        for path in (engine, ctl):
            problems += ["%s: %s" % (os.path.basename(path), p)
                         for p in cross_elf_problems(path, args.arch)]
        # qemu-user finds the loader and the libraries that a dynamic one names
        # (/lib/...) in the cross compiler's folder, where this machine has them.
        qemu = [args.emulator, "-L", args.sysroot]
        version = cache_value(tree, "ENGINE_VERSION")
        r = subprocess.run(qemu + [engine, "-V"], capture_output=True, timeout=60)
        if r.returncode != 0 or b", Version %s, " % version.encode() not in r.stdout:
            problems.append("engine -V: status %d, %r %r" % (r.returncode, r.stdout, r.stderr))
        empty = tempfile.mkdtemp(prefix="credentials-")
        request = frame(json.dumps({"cmd": "GetCredentials", "url": "https://example.org/",
                                    "directory": empty}))
        r = subprocess.run(qemu + [engine], input=request, capture_output=True, timeout=60)
        os.rmdir(empty)
        if r.returncode != 0 or r.stdout != struct.pack("<I", 4) + b"null":
            problems.append("engine request: status %d, reply %r, stderr %r"
                            % (r.returncode, r.stdout, r.stderr))
        r = subprocess.run(qemu + [ctl, "--version"], capture_output=True, timeout=60)
        if r.returncode != 0 or ("vaultquillctl %s," % version).encode() not in r.stdout:
            problems.append("vaultquillctl --version: status %d, %r %r"
                            % (r.returncode, r.stdout, r.stderr))
    finally:
        shutil.rmtree(root)
    flags = CROSS_COMPILE_FLAGS + CROSS[args.arch]["flags"]
    problems += compile_flag_problems(tree, args.source, flags)
    if problems:
        fail("\n".join(problems))
    print("%s package: executables for %s, hardened, the engine answers under qemu-user"
          % (args.arch, CROSS[args.arch]["machine"]))


def private_temporary_folder():
    """A TMPDIR of this step's own for everything it starts, removed when it
    ends, also when it fails or is stopped: lintian leaves a scratch file
    (mldbm-*) in the temporary folder on every run."""
    folder = tempfile.mkdtemp(prefix="package-test-tmp-")
    os.environ["TMPDIR"] = folder
    tempfile.tempdir = folder
    atexit.register(shutil.rmtree, folder, True)

    def stopped(number, _frame):
        sys.exit(128 + number)
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, stopped)


def main():
    private_temporary_folder()
    p = argparse.ArgumentParser()
    p.add_argument("step", choices=["build", "warnings", "reproducible", "lintian", "contents",
                                     "hardening", "install", "install-ns", "mixed", "mixed-ns",
                                     "cross-build", "cross-reproducible", "cross-check"])
    p.add_argument("--source", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--cmake", default="cmake")
    p.add_argument("--cpack", default="cpack")
    p.add_argument("--build", help="a build of the engine, for scripts/install.sh --build-dir")
    p.add_argument("--mount-dir")
    p.add_argument("--arch", choices=sorted(CROSS), help="an ARM cross-build's architecture")
    p.add_argument("--emulator", help="qemu-user for --arch")
    p.add_argument("--sysroot", help="the cross compiler's folder of libraries for --arch")
    args = p.parse_args()
    steps = {"build": step_build, "warnings": step_warnings,
             "reproducible": step_reproducible, "lintian": step_lintian,
             "contents": step_contents, "hardening": step_hardening, "install": step_install,
             "install-ns": install_in_namespace,
             "mixed": lambda a: in_namespace(a, "mixed-ns"), "mixed-ns": mixed_in_namespace,
             "cross-build": step_cross_build, "cross-reproducible": step_cross_reproducible,
             "cross-check": step_cross_check}
    steps[args.step](args)


if __name__ == "__main__":
    main()
