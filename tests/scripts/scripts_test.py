#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Black-box checks of the set-up scripts, one step per CTest test.

  deps       scripts/deps.sh as a normal user with no sudo on PATH: names
             the missing packages and root's apt-get line, exits 1
  uninstall  scripts/install.sh from the built tree into temporary prefixes,
             then the command it prints: each prefix, and the folders where
             the registration went, are left as they were (the folders that
             -i created and a Flatpak browser's registration made with
             vaultquillctl included); uninstall.sh refuses a record it
             cannot trust

As root, install.sh registers system-wide: the uninstall step then runs in a
private mount namespace whose system-wide manifest folders are empty tmpfs
mounts (tests/ctl/private_system.sh), and once more as the unprivileged
account (nobody) for the per-user registration, installing a copy of the
built tree that root made. As a normal user it registers in a temporary
HOME. Exit status 77: a tool it needs is missing.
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
# Where root's -i writes, hidden behind empty folders for the test (/etc/opt
# itself, so that -i creates /etc/opt/chrome as on a machine without Chrome).
SYSTEM_FOLDERS = ("/etc/opt", "/etc/chromium", "/usr/lib/mozilla")
# The first folder of the PATH that the scripts set (empty on most systems):
# inside the private mount namespace the tests put their stand-ins there,
# which is how a fake program reaches a script that trusts no other PATH.
SYSTEM_FAKES = "/usr/local/sbin"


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
        shutil.copytree(os.path.join(args.source, "scripts"), os.path.join(tmp, "scripts"))
        script = os.path.join(tmp, "scripts", "deps.sh")
        env = {"PATH": path_without_sudo(os.path.join(tmp, "bin")), "HOME": tmp, "LC_ALL": "C"}
        absent = ["vaultquill-test-absent-one", "vaultquill-test-absent-two"]
        cases = [
            # (packages, exit status, texts the output must hold)
            (["dpkg"], 0, []),
            (["dpkg"] + absent, 1,
             ["Missing Debian packages: " + " ".join(absent),
              "apt-get install --no-install-recommends " + " ".join(absent)]),
        ]
        # deps.sh looks in the system's folders only: a sudo there is hidden
        # (as root, in a private mount namespace; a normal user's run skips).
        sudo = [os.path.join(d, "sudo") for d in ("/usr/local/bin", "/usr/bin", "/bin")
                if os.path.exists(os.path.join(d, "sudo"))]
        if sudo:
            if os.geteuid() != 0:
                print("SKIP: needs root (to hide %s)" % sudo[0], file=sys.stderr)
                sys.exit(SKIP)
            as_user = ["unshare", "-m", "sh", "-c",
                       'for s in %s; do mount --bind /dev/null "$s"; done; exec "$@"'
                       % " ".join(sudo), "sh"] + as_user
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
        return {w: listing(w) for w in self.watched}

    def install(self, prefix):
        r = run(["bash", os.path.join(self.args.source, "scripts", "install.sh"),
                 "--build-dir", self.args.build, prefix], env=self.env)
        if r.returncode != 0:
            fail("install.sh into %s exited %d" % (prefix, r.returncode))
        out = r.stdout + r.stderr
        if "\x1b" in out or "\n\n" in out:
            fail("install.sh's output, saved to a file, holds colour codes or blank lines: %r" % out)
        lines = [l for l in r.stdout.splitlines() if l.startswith("To remove: ")]
        if len(lines) != 1:
            fail("install.sh printed no single \"To remove:\" line")
        return lines[0][len("To remove: "):]

    def uninstall(self, command):
        return run(["bash", "-c", command], env=self.env)


# Stands in for cmake for the unprivileged account, which may not write in
# the build tree that `cmake --install` records its work in: installing copies
# the tree that root installed from that build ($VQ_STAGE) under the prefix.
STAGE_CMAKE = r"""#!/bin/bash
[ "$1" = --install ] || exec "$VQ_REAL_CMAKE" "$@"
while [ $# -gt 0 ] && [ "$1" != --prefix ]; do shift; done
mkdir -p "${DESTDIR:-}$2" && cp -R "$VQ_STAGE/." "${DESTDIR:-}$2/"
"""


def step_uninstall(args):
    if os.geteuid() == 0:
        status = run_in_private_system(args, "uninstall-here")
        if status != 0:
            sys.exit(status)
        with tempfile.TemporaryDirectory() as scratch:
            # The per-user registration, as nobody.
            os.chmod(scratch, 0o755)
            stage = os.path.join(scratch, "stage")
            run([args.cmake, "--install", args.build, "--prefix", stage], check=True)
            fakebin = os.path.join(scratch, "fakebin")
            write(os.path.join(fakebin, "cmake"), STAGE_CMAKE, 0o755)
            env = dict(os.environ, VQ_STAGE=stage, VQ_REAL_CMAKE=args.cmake)
            env.pop("TMPDIR", None)
            # nobody may not reach the clone (a root's home is 0700): this
            # test and the scripts run from copies in the scratch folder,
            # and in it (install.sh starts from its caller's folder).
            source = os.path.join(scratch, "source")
            shutil.copytree(os.path.join(args.source, "scripts"), os.path.join(source, "scripts"))
            this = os.path.join(scratch, os.path.basename(__file__))
            shutil.copy(os.path.abspath(__file__), this)
            status = run_in_private_system(
                args, None, {SYSTEM_FAKES: fakebin},
                NOBODY + [sys.executable, this, "uninstall-here", "--source", source,
                          "--build", stage, "--cmake", os.path.join(SYSTEM_FAKES, "cmake")],
                env=env, cwd=scratch)
        sys.exit(status)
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
        if not s.root:
            problems += flatpak_registration(s, tmp)
        if problems:
            fail("uninstall did not undo install:\n" + "\n".join(problems))
        refusals(s, tmp)
        usage(s, tmp)
        taken_over(s, tmp)
    print("uninstall.sh left each prefix and the registration as they were")


def usage(s, tmp):
    """-h/--help prints the usage and does nothing else; an unknown option
    is refused with the usage, status 2, and nothing is done either."""
    prefix = os.path.join(tmp, "usage-prefix")
    problems = []
    for script in ("install.sh", "uninstall.sh", "test.sh", "deps.sh", "package.sh", "fuzz.sh",
                   "release.sh"):
        path = os.path.join(s.args.source, "scripts", script)
        for option, status in (("--help", 0), ("-h", 0), ("--no-such-option", 2)):
            before, registration = listing(tmp), s.registration()
            extra = [prefix] if script in ("install.sh", "uninstall.sh") else []
            r = run(["bash", path, option] + extra, env=s.env, cwd=tmp)
            shown = r.stdout if status == 0 else r.stderr
            if r.returncode != status or "scripts/" + script not in shown:
                problems.append("%s %s: status %d, %r" % (script, option, r.returncode, shown))
            if listing(tmp) != before or s.registration() != registration:
                problems.append("%s %s: it did something" % (script, option))
    if problems:
        fail("\n".join(problems))


def taken_over(s, tmp):
    """After another engine took the registration over, uninstall.sh says
    it removed none, and why."""
    prefix = os.path.join(tmp, "taken-over")
    command = s.install(prefix)
    other = "/opt/another/bin/vaultquill-engine"
    manifests = []
    for w in s.watched:
        for dirpath, _, names in os.walk(w):
            manifests += [os.path.join(dirpath, n) for n in names if n.endswith(".json")]
    for m in manifests:
        text = open(m).read()
        write(m, text.replace(os.path.join(prefix, "bin", "vaultquill-engine"), other))
    r = s.uninstall(command)
    for m in manifests:
        os.remove(m)
    if r.returncode != 0 or "Removed the engine's registration" in r.stdout or \
            "Removed no registration" not in r.stdout or other not in r.stdout:
        fail("uninstall.sh after another engine took over: status %d, %r"
             % (r.returncode, r.stdout))


def flatpak_registration(s, tmp):
    """A Flatpak browser registered with the installed vaultquillctl, its
    permission granted by the user: uninstall.sh removes the manifest and the
    wrapper, and names the permission it leaves with the command that takes
    it back."""
    app = "com.google.Chrome"
    # What Flatpak itself makes: the app's folder on its first start, and the
    # override that the user granted.
    os.makedirs(os.path.join(s.home, ".var", "app", app, "config"))
    write(os.path.join(s.home, ".local", "share", "flatpak", "overrides", app),
          "[Session Bus Policy]\norg.freedesktop.Flatpak=talk\n")
    before = s.registration()
    prefix = os.path.join(tmp, "flatpak-prefix")
    command = s.install(prefix)
    r = run([os.path.join(prefix, "bin", "vaultquillctl"), "register", "--browser",
             "chrome-flatpak"], env=s.env)
    problems = []
    if r.returncode != 0:
        problems.append("register --browser chrome-flatpak exited %d" % r.returncode)
    r = s.uninstall(command)
    if r.returncode != 0:
        problems.append("%s exited %d" % (command, r.returncode))
    problems += ["Flatpak: " + d for d in differences(before, s.registration())]
    take_back = "flatpak override --user --no-talk-name=org.freedesktop.Flatpak " + app
    if take_back not in r.stdout:
        problems.append("uninstall.sh did not name the permission it leaves: %r" % r.stdout)
    return problems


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


# ---- root-only: install.sh and uninstall.sh against another local user -------

FAKE_CMAKE = r"""#!/bin/bash
# Stands in for cmake, first in the system PATH that the scripts set: the
# configure and build steps only log and run the test's hook; --install
# installs the real dev build. Root's scripts pass none of the caller's
# environment on, so the test's settings come from a file beside it; what
# the environment held is logged too.
. "${BASH_SOURCE[0]%/*}/fake-cmake.env"
env > "$VQ_LOG.env"
printf '%s DESTDIR=%s real=%s\n' "$*" "${DESTDIR:-}" \
  "$([ -z "${DESTDIR:-}" ] || realpath -m -- "$DESTDIR")" >> "$VQ_LOG"
case "$1" in
  --preset) exit 0 ;;
  --build) [ -z "${VQ_BUILD_HOOK:-}" ] || bash -c "$VQ_BUILD_HOOK"; exit 0 ;;
  --install)
    shift 2
    "$VQ_REAL_CMAKE" --install "$VQ_REAL_BUILD" "$@" || exit
    if [ -z "${DESTDIR:-}" ] && [ -n "${VQ_INSTALL_HOOK:-}" ]; then bash -c "$VQ_INSTALL_HOOK"; fi ;;
  *) exec "$VQ_REAL_CMAKE" "$@" ;;
esac
"""

# Pretends to be a hostile engine: the marker shows that root ran it.
HOSTILE_ENGINE = "#!/bin/sh\necho 0 >> %s\n"


def needs_root():
    if os.geteuid() != 0:
        print("SKIP: needs root", file=sys.stderr)
        sys.exit(SKIP)


def run_in_private_system(args, step, more=None, command=None, env=None, cwd=None):
    """Runs STEP of this file again (or COMMAND), the system-wide manifest
    folders empty and each folder of MORE ({system folder: its contents})
    replaced, in the working folder CWD (default: this one); returns its exit
    status."""
    need("unshare", "mount", "setpriv")
    with tempfile.TemporaryDirectory() as scratch:
        empty = os.path.join(scratch, "empty")
        os.mkdir(empty)
        folders = dict({f: empty for f in SYSTEM_FOLDERS}, **(more or {}))
        r = subprocess.run(
            ["unshare", "-m", "sh", args.private_system, scratch]
            + ["%s=%s" % item for item in folders.items()]
            + ["--"] + (command or [sys.executable, os.path.abspath(__file__), step,
                                    "--source", args.source, "--build", args.build,
                                    "--cmake", args.cmake]),
            timeout=600, env=env, cwd=cwd)
    return r.returncode


def step_hostile(args):
    needs_root()
    with tempfile.TemporaryDirectory() as fakes:
        write(os.path.join(fakes, "cmake"), FAKE_CMAKE, 0o755)
        sys.exit(run_in_private_system(args, "hostile-here", {SYSTEM_FAKES: fakes}))


class Hostile:
    """A copy of the scripts whose cmake is FAKE_CMAKE, and a sticky folder
    (as /tmp) where nobody makes what they like."""

    def __init__(self, args, tmp):
        self.args, self.tmp = args, tmp
        os.chmod(tmp, 0o755)
        self.src = os.path.join(tmp, "src")
        shutil.copytree(os.path.join(args.source, "scripts"), os.path.join(self.src, "scripts"))
        write(os.path.join(self.src, "scripts", "deps.sh"), "#!/bin/sh\n", 0o755)
        self.shared = os.path.join(tmp, "shared")
        os.mkdir(self.shared)
        os.chmod(self.shared, 0o1777)
        self.log = os.path.join(tmp, "cmake.log")
        self.marker = os.path.join(tmp, "marker")
        # Root's own secret, which a link may point at.
        self.secret = os.path.join(tmp, "secret")
        write(self.secret, "root's own\n", 0o600)
        self.home = os.path.join(tmp, "home")
        os.mkdir(self.home)
        self.env = dict(os.environ, HOME=self.home)

    def secret_state(self):
        st = os.lstat(self.secret)
        return (st.st_uid, stat.S_IMODE(st.st_mode), open(self.secret).read())

    def as_nobody(self, *cmd):
        subprocess.run(NOBODY + list(cmd), check=True)

    def install(self, prefix, build_hook="", install_hook="", env=None):
        if os.path.exists(self.log):
            os.remove(self.log)
        open(self.log, "w").close()
        settings = dict(VQ_LOG=self.log, VQ_REAL_CMAKE=self.args.cmake,
                        VQ_REAL_BUILD=self.args.build, VQ_BUILD_HOOK=build_hook,
                        VQ_INSTALL_HOOK=install_hook)
        write(os.path.join(SYSTEM_FAKES, "fake-cmake.env"),
              "".join("%s=%s\n" % (k, shlex.quote(v)) for k, v in settings.items()))
        r = run(["bash", os.path.join(self.src, "scripts", "install.sh"), prefix],
                env=env or self.env)
        return r, open(self.log).read().splitlines()


def owned_by_others(top):
    """Whatever under top another user owns or may write."""
    bad = []
    for dirpath, dirnames, filenames in os.walk(top):
        for full in [dirpath] + [os.path.join(dirpath, n) for n in filenames]:
            st = os.lstat(full)
            if st.st_uid != 0 or (not stat.S_ISLNK(st.st_mode) and st.st_mode & 0o022):
                bad.append("%s (uid %d, mode %o)" % (full, st.st_uid, st.st_mode))
    return bad


def hostile_here(args):
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        h = Hostile(args, tmp)
        secret = h.secret_state()

        def refused(name, r, log, texts, stage):
            """stage: "build" (nothing built) or "install" (built, not installed)."""
            out = r.stderr
            if r.returncode == 0:
                problems.append("%s: install.sh exited 0" % name)
            for text in texts:
                if text not in out:
                    problems.append("%s: the message lacks %r: %r" % (name, text, out))
            built = any(l.startswith("--build") for l in log)
            installed = any(l.startswith("--install") and l.endswith("DESTDIR=") for l in log)
            if stage == "build" and (built or log):
                problems.append("%s: refused only after building: %s" % (name, log))
            if installed:
                problems.append("%s: installed anyway: %s" % (name, log))
            if os.path.exists(h.marker):
                problems.append("%s: root ran another user's program" % name)
            if h.secret_state() != secret:
                problems.append("%s: root's 0600 file changed: %s" % (name, h.secret_state()))

        # 1. PREFIX made first by nobody, a link planted where the record goes.
        prefix = os.path.join(h.shared, "made-by-nobody")
        h.as_nobody("mkdir", "-p", os.path.join(prefix, "share", "vaultquill-engine"))
        h.as_nobody("ln", "-s", h.secret,
                    os.path.join(prefix, "share", "vaultquill-engine", "install_info.txt"))
        r, log = h.install(prefix)
        refused("a PREFIX made by nobody", r, log,
                [prefix + " belongs to the user with uid 65534", "nothing", "was installed"],
                "build")
        if os.path.exists(os.path.join(prefix, "bin")):
            problems.append("a PREFIX made by nobody: root wrote in it")

        # 2. PREFIX missing; nobody makes it (and the folders in it) while the
        #    build runs. Root made them first: nobody's mkdir fails, and
        #    whatever is installed is root's alone.
        prefix = os.path.join(h.shared, "made-during-build")
        hook = " ".join(shlex.quote(c) for c in NOBODY + [
            "mkdir", "-p", os.path.join(prefix, "bin"),
            os.path.join(prefix, "share", "vaultquill-engine")]) + " || true"
        r, log = h.install(prefix, build_hook=hook)
        if r.returncode == 0:
            bad = owned_by_others(prefix)
            if bad:
                problems.append("nobody's folder during the build: installed where others "
                                "can change it: %s" % bad)
        elif "belongs to the user with uid 65534" not in r.stderr:
            problems.append("nobody's folder during the build: %r" % r.stderr)
        if os.path.exists(h.marker):
            problems.append("nobody's folder during the build: root ran nobody's program")
        if r.returncode == 0:
            run(["bash", os.path.join(h.src, "scripts", "uninstall.sh"), prefix], env=h.env)

        # 3. A folder under PREFIX that nobody holds once the build is done
        #    (what nobody would have if the first check were the only one;
        #    the hook, run as root, hands it over): refused before installing.
        prefix = os.path.join(h.shared, "taken-during-build")
        man1 = os.path.join(prefix, "share", "man", "man1")
        r, log = h.install(prefix, build_hook="chown 65534 %s" % shlex.quote(man1))
        refused("a folder under PREFIX nobody holds after the build", r, log,
                [man1 + " belongs to the user with uid 65534"], "install")

        # 3b. A file where installing writes that nobody owns (cmake keeps
        #     a file it finds up to date, and may keep its owner).
        prefix = os.path.join(tmp, "nobodys-file")
        ctl = os.path.join(prefix, "bin", "vaultquillctl")
        write(ctl, HOSTILE_ENGINE % shlex.quote(h.marker), 0o755)
        os.chown(ctl, 65534, 65534)
        r, log = h.install(prefix)
        refused("a file of nobody's where installing writes", r, log,
                [ctl + " belongs to the user with uid 65534"], "install")

        # 4. A link at install_info.txt pointing at root's 0600 file: the file
        #    is untouched, whether the link is there before or made during the build.
        for when in ("before", "during the build"):
            prefix = os.path.join(tmp, "linked-record-" + when.split()[0])
            info = os.path.join(prefix, "share", "vaultquill-engine", "install_info.txt")
            link = "ln -s %s %s" % (shlex.quote(h.secret), shlex.quote(info))
            hook = ""
            if when == "before":
                os.makedirs(os.path.dirname(info))
                os.symlink(h.secret, info)
            else:
                hook = link
            r, log = h.install(prefix, build_hook=hook)
            refused("a link at install_info.txt made %s" % when, r, log,
                    [info + " is a link"], "build" if when == "before" else "install")

        # 5. The installed engine replaced by another user's program after
        #    the copy: root does not run it.
        prefix = os.path.join(tmp, "replaced-engine")
        engine = os.path.join(prefix, "bin", "vaultquill-engine")
        hook = "printf %s > {e} && chmod 755 {e} && chown 65534 {e}".format(
            e=shlex.quote(engine)) % shlex.quote(HOSTILE_ENGINE % shlex.quote(h.marker))
        r, log = h.install(prefix, install_hook=hook)
        if r.returncode == 0 or os.path.exists(h.marker):
            problems.append("an engine replaced after the copy: status %d, ran: %s"
                            % (r.returncode, os.path.exists(h.marker)))
        if engine + " belongs to the user with uid 65534" not in r.stderr:
            problems.append("an engine replaced after the copy: %r" % r.stderr)

        # 6. uninstall.sh through nobody's link to root's prefix, nobody
        #    pointing it at their own engine right after root checked the
        #    engine (a stat on PATH flips it, deterministically).
        real = os.path.join(tmp, "real")
        os.makedirs(os.path.join(real, "bin"))
        os.makedirs(os.path.join(real, "share", "vaultquill-engine"))
        link = os.path.join(h.shared, "link")
        evil = os.path.join(h.shared, "evil")
        h.as_nobody("ln", "-s", real, link)
        for top in (real, None):
            if top is None:
                h.as_nobody("mkdir", "-p", os.path.join(evil, "bin"),
                            os.path.join(evil, "share", "vaultquill-engine"))
                top = evil
            own = top == evil
            for name, text, mode in (
                    ("bin/vaultquill-engine",
                     HOSTILE_ENGINE % shlex.quote(h.marker) if own else "#!/bin/sh\n", 0o755),
                    ("share/vaultquill-engine/install_manifest.txt",
                     link + "/bin/vaultquill-engine\n", 0o644),
                    ("share/vaultquill-engine/install_info.txt",
                     "registered system-wide\n", 0o644)):
                write(os.path.join(top, name), text, mode)
                if own:
                    os.chown(os.path.join(top, name), 65534, 65534)
        flipper = os.path.join(SYSTEM_FAKES, "stat")
        write(flipper,
              '#!/bin/bash\n/usr/bin/stat "$@"; rc=$?\n'
              'case "${@: -1}" in */bin/vaultquill-engine) %s ln -sfn %s %s ;; esac\n'
              'exit $rc\n' % (" ".join(NOBODY), shlex.quote(evil), shlex.quote(link)), 0o755)
        r = run(["bash", os.path.join(h.src, "scripts", "uninstall.sh"), link], env=h.env)
        os.remove(flipper)
        if os.path.exists(h.marker):
            problems.append("uninstall.sh through a link nobody re-points: root ran "
                            "nobody's engine")

        # 7. nobody's folder first in root's PATH (as `su` without `-` leaves
        #    it) with the programs the root checks stand on, and a variable of
        #    the caller's: root runs none of them, and passes the variable to
        #    nothing it starts, cmake included.
        nobodys = os.path.join(h.shared, "nobodys-bin")
        h.as_nobody("mkdir", nobodys)
        for tool in ("stat", "realpath", "mktemp", "dirname", "id", "cmake", "find", "sed"):
            h.as_nobody("sh", "-c", 'printf "%s" "$1" > "$2" && chmod 755 "$2"', "sh",
                        "#!/bin/sh\necho %s >> %s\nexec /usr/bin/%s \"$@\"\n"
                        % (tool, shlex.quote(h.marker), tool), os.path.join(nobodys, tool))
        env = dict(h.env, PATH=nobodys + ":" + os.environ.get("PATH", ""),
                   VQ_CALLER_SETTING="set by the caller")
        prefix = os.path.join(tmp, "nobodys-path")
        r, log = h.install(prefix, env=env)
        if r.returncode != 0:
            problems.append("nobody's PATH: install.sh exited %d: %r" % (r.returncode, r.stderr))
        seen = open(h.log + ".env").read()
        if "VQ_CALLER_SETTING" in seen or nobodys in seen:
            problems.append("nobody's PATH: cmake, run as root, got the caller's environment")
        r = run(["bash", os.path.join(h.src, "scripts", "uninstall.sh"), prefix], env=env)
        if r.returncode != 0:
            problems.append("nobody's PATH: uninstall.sh exited %d: %r" % (r.returncode, r.stderr))
        if os.path.exists(h.marker):
            problems.append("nobody's PATH: root ran nobody's %s"
                            % " ".join(sorted(set(open(h.marker).read().split()))))
            os.remove(h.marker)

        # 8. A folder on the way to PREFIX handed to nobody while the build
        #    runs; nobody at once swaps the record folder for a link to a
        #    folder of their own. Root must not make the trial folder, nor
        #    install anything, where that link leads.
        prefix = os.path.join(tmp, "swapped-record")
        share = os.path.join(prefix, "share")
        record = os.path.join(share, "vaultquill-engine")
        theirs = os.path.join(h.shared, "nobodys-record")
        h.as_nobody("mkdir", theirs)
        swap = " ".join(shlex.quote(c) for c in NOBODY + [
            "sh", "-c", 'mv "$1" "$1.old" && ln -s "$2" "$1"', "sh", record, theirs])
        r, log = h.install(prefix, build_hook="chown 65534 %s && %s" % (shlex.quote(share), swap))
        trials = [l for l in log if l.startswith("--install") and not l.endswith("real=")]
        if any(theirs in l for l in trials) or os.listdir(theirs):
            problems.append("a record folder swapped during the build: root installed into "
                            "nobody's folder: %s, %s" % (trials, os.listdir(theirs)))
        if r.returncode == 0 or "uid 65534" not in r.stderr:
            problems.append("a record folder swapped during the build: status %d, %r"
                            % (r.returncode, r.stderr))
    if problems:
        fail("\n".join(problems))
    print("as root, install.sh and uninstall.sh act on nothing that nobody controls")


# ---- test.sh: what a first run asks for and leaves behind ----------------------

TEST_FAKES = {
    # Nothing is installed yet, and root's apt-get only logs what it was asked.
    "dpkg-query": "#!/bin/sh\nexit 1\n",
    "apt-get": '#!/bin/sh\necho "$*" >> "${0%/*}/log"\n[ "$1" != install ] || exit 100\n',
}


def step_testsh(args):
    """scripts/test.sh as the user met it: the first run names every package
    any stage needs in one apt line; with npm unable to fetch zig, npm runs
    once for both macOS stages and the packages stage says why there are no
    macOS builds; what the stages leave in TMPDIR is gone afterwards."""
    needs_root()
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        os.chmod(tmp, 0o755)
        src = os.path.join(tmp, "src")
        shutil.copytree(os.path.join(args.source, "scripts"), os.path.join(src, "scripts"))
        fakes = os.path.join(tmp, "fakes")
        for name, text in TEST_FAKES.items():
            write(os.path.join(fakes, name), text, 0o755)
        log = os.path.join(SYSTEM_FAKES, "log")
        script = ("bash %s; echo \"status $?\" >> %s; cat %s"
                  % (shlex.quote(os.path.join(src, "scripts", "test.sh")), log, log))
        env = {"PATH": SYSTEM_FAKES + ":/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "HOME": tmp}
        out = subprocess.run(["unshare", "-m", "sh", args.private_system, tmp,
                              "%s=%s" % (SYSTEM_FAKES, fakes), "--", "sh", "-c", script],
                             env=env, text=True, capture_output=True, timeout=300).stdout
        installs = [l for l in out.splitlines() if l.startswith("install ")]
        wanted = {"nsis", "zip", "wine64", "g++-mingw-w64-x86-64-posix", "llvm-14", "cmake",
                  "valgrind", "lintian"}
        if len(installs) != 1 or not wanted <= set(installs[0].split()):
            problems.append("the first run asked apt for %s, not for %s in one line"
                            % (installs, sorted(wanted)))

        # The macOS stages and the packages stage with an npm that cannot
        # fetch (a certificate problem), and a cmake that leaves a file in
        # TMPDIR and fails.
        fakes = dict(TEST_FAKES)
        fakes["dpkg-query"] = "#!/bin/sh\necho 'install ok installed'\n"
        fakes["npm"] = ('#!/bin/sh\necho npm >> "${0%/*}/log"\n'
                        'echo "npm ERR! code UNABLE_TO_GET_ISSUER_CERT_LOCALLY" >&2\nexit 1\n')
        fakes["cmake"] = ('#!/bin/sh\nmktemp -p "${TMPDIR:-/tmp}" left-behind.XXXXXX\n'
                          'exit 1\n')
        shutil.rmtree(os.path.join(tmp, "fakes"))
        for name, text in fakes.items():
            write(os.path.join(tmp, "fakes", name), text, 0o755)
        runtmp = os.path.join(tmp, "runtmp")
        os.mkdir(runtmp)
        script = ("bash %s dev macos-x86_64 macos-arm64 packages; cat %s"
                  % (shlex.quote(os.path.join(src, "scripts", "test.sh")), log))
        r = subprocess.run(["unshare", "-m", "sh", args.private_system, tmp,
                            "%s=%s" % (SYSTEM_FAKES, os.path.join(tmp, "fakes")), "--",
                            "sh", "-c", script],
                           env=dict(env, TMPDIR=runtmp), text=True, capture_output=True,
                           timeout=300)
        print(r.stdout + r.stderr)
        lines = r.stdout.splitlines()
        if lines.count("npm") != 1:
            problems.append("npm ran %d times for the two macOS stages" % lines.count("npm"))
        summary = {l.split()[0]: l for l in lines if l.split() and l.split()[0] in
                   ("macos-x86_64", "macos-arm64", "packages") and "FAILED" in l}
        for stage, text in (("macos-x86_64", "npm could not fetch zig: certificate problem"),
                            ("macos-arm64", "npm could not fetch zig: certificate problem"),
                            ("packages",
                             "no macOS builds (npm could not fetch zig: certificate problem)")):
            if text not in summary.get(stage, ""):
                problems.append("the summary line of %s lacks %r: %r"
                                % (stage, text, summary.get(stage)))
        if os.listdir(runtmp):
            problems.append("test.sh left %s in TMPDIR" % os.listdir(runtmp))
    if problems:
        fail("\n".join(problems))
    print("test.sh asks for every package at once, fetches zig once, leaves TMPDIR clean")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("step", choices=["deps", "uninstall", "uninstall-here",
                                    "hostile", "hostile-here", "testsh"])
    p.add_argument("--source", required=True)
    p.add_argument("--build")
    p.add_argument("--cmake", default=shutil.which("cmake") or "cmake")
    p.add_argument("--private-system")
    args = p.parse_args()
    {"deps": step_deps, "uninstall": step_uninstall, "uninstall-here": uninstall_here,
     "hostile": step_hostile, "hostile-here": hostile_here,
     "testsh": step_testsh}[args.step](args)


if __name__ == "__main__":
    main()
