#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Black-box checks of the set-up scripts, one step per CTest test.

  deps       scripts/deps.sh as a normal user with no sudo on PATH: names
             the missing packages and root's apt-get line, exits 1
  uninstall  scripts/install.sh from the built tree into temporary prefixes,
             then the command it prints: each prefix is left as it was and
             the registration is gone; uninstall.sh refuses a record it
             cannot trust

As root, install.sh registers system-wide: the uninstall step then runs in a
private mount namespace whose system-wide manifest folders are empty tmpfs
mounts (tests/ctl/private_system.sh). As a normal user it registers in a
temporary HOME. Exit status 77: a tool it needs is missing.
"""

import argparse
import hashlib
import os
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile

SKIP = 77
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
# Where root's -i writes, hidden behind empty folders for the test.
SYSTEM_FOLDERS = ("/etc/opt/chrome", "/etc/chromium", "/usr/lib/mozilla")


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def need(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        print("SKIP: not installed: " + " ".join(missing), file=sys.stderr)
        sys.exit(SKIP)


def run(cmd, env=None, check=False, **kw):
    print("+ " + " ".join(shlex.quote(c) for c in cmd), flush=True)
    r = subprocess.run(cmd, env=env, text=True, capture_output=True, timeout=300, **kw)
    print(r.stdout + r.stderr, flush=True)
    if check and r.returncode != 0:
        fail("%s exited %d" % (cmd[0], r.returncode))
    return r


# ---- deps --------------------------------------------------------------------

def path_without_sudo(folder):
    """A folder of links to every program of /usr/bin and /bin but sudo."""
    os.makedirs(folder)
    for src in ("/usr/bin", "/bin"):
        for name in sorted(os.listdir(src)) if os.path.isdir(src) else []:
            link = os.path.join(folder, name)
            if name != "sudo" and not os.path.lexists(link):
                os.symlink(os.path.join(src, name), link)
    return folder


def step_deps(args):
    need("dpkg-query")
    as_user = []
    if os.geteuid() == 0:
        need("setpriv")
        as_user = NOBODY
    with tempfile.TemporaryDirectory() as tmp:
        os.chmod(tmp, 0o755)  # the unprivileged account reads the copy
        script = os.path.join(tmp, "deps.sh")
        shutil.copy(os.path.join(args.source, "scripts", "deps.sh"), script)
        os.chmod(script, 0o755)
        env = {"PATH": path_without_sudo(os.path.join(tmp, "bin")), "HOME": tmp, "LC_ALL": "C"}
        absent = ["vaultquill-test-absent-one", "vaultquill-test-absent-two"]
        cases = [
            # (packages, exit status, texts the output must hold)
            (["dpkg"], 0, []),
            (["dpkg"] + absent, 1,
             ["Missing Debian packages: " + " ".join(absent),
              "apt-get install --no-install-recommends " + " ".join(absent)]),
        ]
        problems = []
        for packages, status, texts in cases:
            r = run(as_user + ["bash", script] + packages, env=env, cwd=tmp)
            out = r.stdout + r.stderr
            if r.returncode != status:
                problems.append("%s: exit status %d, not %d" % (packages, r.returncode, status))
            for text in texts:
                if text not in out:
                    problems.append("%s: the output lacks %r" % (packages, text))
            if status == 0 and out:
                problems.append("%s: all present, yet it printed %r" % (packages, out))
            if "command not found" in out or "Installing" in out:
                problems.append("%s: it tried to install: %r" % (packages, out))
        if problems:
            fail("\n".join(problems))
    print("deps.sh without sudo names the missing packages and root's command")


# ---- uninstall -----------------------------------------------------------------

def listing(top, files_only=False):
    """{relative path: (kind, mode, digest)} of everything under top."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(top):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            st = os.lstat(full)
            if stat.S_ISDIR(st.st_mode):
                if not files_only:
                    out[os.path.relpath(full, top) + "/"] = ("dir", stat.S_IMODE(st.st_mode))
            elif stat.S_ISREG(st.st_mode):
                digest = hashlib.sha256(open(full, "rb").read()).hexdigest()
                out[os.path.relpath(full, top)] = ("file", stat.S_IMODE(st.st_mode), digest)
            else:
                out[os.path.relpath(full, top)] = ("other", st.st_mode)
    return out


def differences(before, after):
    return ["%s: %s -> %s" % (p, before.get(p), after.get(p))
            for p in sorted(set(before) | set(after)) if before.get(p) != after.get(p)]


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


class Setup:
    """Runs install.sh and uninstall.sh as this user, the registration watched."""

    def __init__(self, args, tmp):
        self.args, self.tmp = args, tmp
        self.home = os.path.join(tmp, "home")
        os.makedirs(self.home)
        self.env = dict(os.environ, HOME=self.home,
                        PATH=os.path.dirname(args.cmake) + ":" + os.environ.get("PATH", ""))
        # Where a registration shows: the system-wide folders for root (empty
        # here), the browsers' folders in HOME for a normal user.
        self.root = os.geteuid() == 0
        self.watched = list(SYSTEM_FOLDERS) if self.root else [self.home]

    def registration(self):
        # -u leaves the browsers' own folders (~/.config/chromium, ...) in
        # HOME: there only files count.
        return {w: listing(w, files_only=not self.root) for w in self.watched}

    def install(self, prefix):
        r = run(["bash", os.path.join(self.args.source, "scripts", "install.sh"),
                 "--build-dir", self.args.build, prefix], env=self.env)
        if r.returncode != 0:
            fail("install.sh into %s exited %d" % (prefix, r.returncode))
        lines = [l for l in r.stdout.splitlines() if l.startswith("To remove: ")]
        if len(lines) != 1:
            fail("install.sh printed no single \"To remove:\" line")
        return lines[0][len("To remove: "):]

    def uninstall(self, command):
        return run(["bash", "-c", command], env=self.env)


def step_uninstall(args):
    if os.geteuid() == 0:
        need("unshare", "mount", "setpriv")
        with tempfile.TemporaryDirectory() as scratch:
            empty = os.path.join(scratch, "empty")
            os.mkdir(empty)
            r = subprocess.run(
                ["unshare", "-m", "sh", args.private_system, scratch]
                + ["%s=%s" % (f, empty) for f in SYSTEM_FOLDERS]
                + ["--", sys.executable, os.path.abspath(__file__), "uninstall-here",
                   "--source", args.source, "--build", args.build, "--cmake", args.cmake],
                timeout=600)
        sys.exit(r.returncode)
    uninstall_here(args)


def uninstall_here(args):
    with tempfile.TemporaryDirectory() as tmp:
        # As root, install.sh insists that every user can reach the engine.
        os.chmod(tmp, 0o755)
        s = Setup(args, tmp)
        registered = s.registration()

        # A prefix that already holds other programs: exactly those stay.
        prefix = os.path.join(tmp, "usr-local")
        write(os.path.join(prefix, "bin", "other-tool"), "#!/bin/sh\n", 0o755)
        write(os.path.join(prefix, "share", "man", "man1", "other-tool.1"), ".TH OTHER 1\n")
        before = listing(prefix)
        command = s.install(prefix)
        if s.registration() == registered:
            fail("install.sh registered nothing in %s" % s.watched)
        # A second install over the first changes nothing for uninstall.
        if s.install(prefix) != command:
            fail("the second install printed another command")
        r = s.uninstall(command)
        if r.returncode != 0:
            fail("%s exited %d" % (command, r.returncode))
        problems = differences(before, listing(prefix))
        problems += differences(registered, s.registration())

        # A prefix that did not exist: every folder install.sh created goes,
        # but one in which the user put a file of their own, and those above it.
        fresh = os.path.join(tmp, "new", "prefix")
        command = s.install(fresh)
        notes = os.path.join(fresh, "share", "doc", "vaultquill-engine", "notes.txt")
        write(notes, "mine\n")
        r = s.uninstall(command)
        if r.returncode != 0:
            fail("%s exited %d" % (command, r.returncode))
        left = sorted(listing(os.path.join(tmp, "new")))
        want = ["prefix/", "prefix/share/", "prefix/share/doc/",
                "prefix/share/doc/vaultquill-engine/",
                "prefix/share/doc/vaultquill-engine/notes.txt"]
        if left != want:
            problems.append("after uninstalling from a new prefix: %s, not %s" % (left, want))
        problems += differences(registered, s.registration())
        if problems:
            fail("uninstall did not undo install:\n" + "\n".join(problems))
        refusals(s, tmp)
    print("uninstall.sh left each prefix and the registration as they were")


def refusals(s, tmp):
    """A record that is missing or names what is not its own removes nothing."""
    prefix = os.path.join(tmp, "usr-local")
    command = s.install(prefix)
    record = os.path.join(prefix, "share", "vaultquill-engine")
    manifest = os.path.join(record, "install_manifest.txt")
    outside = os.path.join(tmp, "precious")
    write(outside, "keep\n")
    good = open(manifest).read()
    cases = [
        ("a prefix without a record", os.path.join(tmp, "elsewhere"), None, "no record"),
        ("a record naming a file outside the prefix", prefix,
         lambda: write(manifest, good + outside + "\n"), "not under"),
        ("a record naming a file through ..", prefix,
         lambda: write(manifest, good + prefix + "/../precious\n"), "through"),
    ]
    if s.root:
        cases.append(("a record that others may write", prefix,
                      lambda: (write(manifest, good), os.chmod(manifest, 0o666)),
                      "other users than root"))
    problems = []
    for name, where, damage, text in cases:
        if damage:
            damage()
        before = listing(tmp)
        registration = s.registration()
        r = run(["bash", os.path.join(s.args.source, "scripts", "uninstall.sh"), where],
                env=s.env)
        if r.returncode == 0 or text not in r.stderr or "nothing was removed" not in r.stderr:
            problems.append("%s: status %d, %r" % (name, r.returncode, r.stderr))
        if listing(tmp) != before or s.registration() != registration:
            problems.append("%s: something was removed" % name)
    write(manifest, good)
    if s.uninstall(command).returncode != 0:
        problems.append("the repaired record was not uninstalled")
    if problems:
        fail("\n".join(problems))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("step", choices=["deps", "uninstall", "uninstall-here"])
    p.add_argument("--source", required=True)
    p.add_argument("--build")
    p.add_argument("--cmake", default=shutil.which("cmake") or "cmake")
    p.add_argument("--private-system")
    args = p.parse_args()
    {"deps": step_deps, "uninstall": step_uninstall, "uninstall-here": uninstall_here}[
        args.step](args)


if __name__ == "__main__":
    main()
