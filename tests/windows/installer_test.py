#!/usr/bin/env python3
"""The Windows installer that scripts/package.sh builds, run silently under wine.

The installer and zip are made from the build under test (WINDOWS_BUILD), into
a folder of this test. Before anything runs, the registry (HKCU\\Software and
HKLM\\Software, exported with `reg export`) and the folders an install may
touch (the user's local application data but its temporary folder, where
other tests' programs come and go, Program Files, ProgramData) are taken
down; after each install and its uninstall they must be the same again, but
for what wine changes on its own (WINE_NOISE). The installer and zip made a
second time, through another temporary folder, are the same bytes.

  zip        holds both executables (when built), the documents (DOCS) and
             REGISTER.txt, under one folder named after the version
  per-user   run with the limited token (run-unelevated): the files in
             %LOCALAPPDATA%\\Programs\\Vaultquill, the uninstall entry under
             HKCU, the four browsers' keys under HKCU naming manifests that
             name the installed engine, doctor OK for each browser; installed
             again over itself; the silent uninstaller refuses to run
             elevated, then runs as the user and leaves nothing
  failed -i  with %LOCALAPPDATA%\\Vaultquill taken by a file, -i fails: the
             install fails (exit 2) and leaves nothing
  all users  run elevated: into Program Files, the entry and the keys under
             HKLM; while the build's elevated -i is refused, the install must
             fail with exit 2 and leave nothing, and the test says so
  hostile    elevated, /D= a folder other users may change (open to everyone,
             a new folder inside one, another Unix user's when run as root),
             a program named as the engine planted there: refused with exit
             2, the reason in the log, the folder exactly as it was, the
             planted program not run, the registry untouched
  refusals   each refusal of the uninstaller (the wrong mode, also through
             the command that returns at once) leaves its reason in
             %TEMP%\\vaultquill-engine-setup.log
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import engine_rows

# The engine's own rows, from the build's generated/engine_rows.txt: each
# key below HKCU or HKLM (then \\<host>) with its manifest form, and the
# browsers doctor is asked about.
KEYS = []
DOCTOR_BROWSERS = []
UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VaultquillEngine"
DOCS = ("README.txt", "windows.txt", "vaultquillctl.txt", "protocol.txt")
# What wine changes by itself in the registry while programs run (regular
# expressions on the whole key path): nothing was seen in these runs.
WINE_NOISE = ()

failures = []


def check(cond, text):
    if not cond:
        failures.append(text)
    return cond


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wine-run", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--unelevated", required=True)
    ap.add_argument("--planted", required=True, help="a program that leaves a marker when run")
    ap.add_argument("--host", required=True)
    args = ap.parse_args()
    for browser, kind, key in engine_rows.read(os.path.join(args.build, "generated", "engine_rows.txt")):
        KEYS.append((key, kind))
        DOCTOR_BROWSERS.append(browser)

    build = os.path.abspath(args.build)
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", os.path.join(build, "wine-prefix"))
    work = tempfile.mkdtemp(prefix="vq-installer-")
    try:
        return run(args, build, env, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run(args, build, env, work):
    def wine(*argv, timeout=180):
        p = subprocess.run([args.wine_run, *argv], capture_output=True, env=env, timeout=timeout)
        return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")

    def unelevated(program, *argv):
        return wine(args.unelevated, program, *argv)

    def winpath(unix):
        return "Z:" + os.path.abspath(unix).replace("/", "\\")

    def unixpath(win):
        rc, out, _ = wine("winepath", "-u", win)
        return out.strip() if rc == 0 else None

    def getenv(name, elevated):
        cmd = ("C:\\windows\\system32\\cmd.exe", "/c", "echo", f"%{name}%")
        rc, out, _ = wine(*cmd) if elevated else unelevated(*cmd)
        return out.strip() if rc == 0 else None

    def key_value(root, key, value="/ve"):
        rc, out, _ = wine("reg", "query", f"{root}\\{key}", *(["/ve"] if value == "/ve" else ["/v", value]),
                          "/reg:64")
        if rc != 0:
            return None
        m = re.search(r"REG_\w+\s+(.*?)\s*$", out, re.M)
        return m.group(1) if m else ""

    # ---- the installer and the zip, by scripts/package.sh --------------------
    out = os.path.join(work, "out")
    p = subprocess.run([os.path.join(args.source, "scripts", "package.sh"), "--windows-only"],
                       capture_output=True, text=True, timeout=300,
                       env=dict(os.environ, WINDOWS_BUILD=build, PACKAGE_OUT=out))
    if p.returncode != 0:
        print(f"FAIL: package.sh --windows-only: exit {p.returncode}\n{p.stdout}{p.stderr}", file=sys.stderr)
        return 1
    setup = [f for f in os.listdir(out) if f.endswith("-windows-x86_64-setup.exe")]
    zips = [f for f in os.listdir(out) if f.endswith("-windows-x86_64.zip")]
    if not check(len(setup) == 1 and len(zips) == 1, f"package.sh made {sorted(os.listdir(out))}"):
        return report()
    # Made again through another temporary folder: the same bytes.
    again = os.path.join(work, "again")
    p = subprocess.run([os.path.join(args.source, "scripts", "package.sh"), "--windows-only"],
                       capture_output=True, text=True, timeout=300,
                       env=dict(os.environ, WINDOWS_BUILD=build, PACKAGE_OUT=again))
    for name in setup + zips:
        a, b = os.path.join(out, name), os.path.join(again, name)
        check(p.returncode == 0 and os.path.exists(b) and open(a, "rb").read() == open(b, "rb").read(),
              f"{name}: not the same bytes when made again ({p.returncode})")
    setup = os.path.join(out, setup[0])
    exes = ["vaultquill-engine.exe", "vaultquillctl.exe"]

    import zipfile
    with zipfile.ZipFile(os.path.join(out, zips[0])) as z:
        top = zips[0][:-len(".zip")]
        names = sorted(n for n in z.namelist() if not n.endswith("/"))
        want = sorted(f"{top}/{n}" for n in exes + list(DOCS) + ["REGISTER.txt"])
        check(names == want, f"zip holds {names}, want {want}")
        register = z.read(f"{top}/REGISTER.txt").decode() if f"{top}/REGISTER.txt" in names else ""
        for line in ("vaultquill-engine.exe -i", "vaultquill-engine.exe -u"):
            check(line in register, f"REGISTER.txt lacks {line!r}")
        check("vaultquillctl.exe doctor" in register, "REGISTER.txt lacks doctor")

    # ---- where things go ---------------------------------------------------------
    local = getenv("LOCALAPPDATA", elevated=False)
    program_files = getenv("ProgramW6432", elevated=True)
    program_data = getenv("ProgramData", elevated=True)
    if not (local and program_files and program_data):
        print(f"FAIL: folders: {local!r} {program_files!r} {program_data!r}", file=sys.stderr)
        return 1
    roots = [unixpath(w) for w in (local, program_files, program_data)]
    # The user's temporary folder, where the other tests' programs make and
    # remove files while this one runs, is left out.

    def snapshot():
        regs = {}
        for root in ("HKCU\\Software", "HKLM\\Software"):
            path = os.path.join(work, "export.reg")
            rc, _, err = wine("reg", "export", root, winpath(path), "/y", "/reg:64")
            if not check(rc == 0, f"reg export {root}: exit {rc}: {err!r}"):
                continue
            with open(path, "rb") as f:
                regs.update(parse_reg(f.read().decode("utf-16")))
        files = {}
        for top in roots:
            for dirpath, dirs, names in os.walk(top):
                if dirpath == roots[0] and "Temp" in dirs:
                    dirs.remove("Temp")
                for n in dirs:
                    files[os.path.join(dirpath, n)] = "folder"
                for n in names:
                    p = os.path.join(dirpath, n)
                    files[p] = os.path.getsize(p) if not os.path.islink(p) else "link"
        return regs, files

    def differences(before, after):
        """The changes from BEFORE to AFTER, and those of them that wine
        makes on its own."""
        regs0, files0 = before
        regs1, files1 = after
        noise = [re.compile(n, re.I) for n in WINE_NOISE]
        changed, wines = [], []
        for key in sorted(set(regs0) | set(regs1)):
            if regs0.get(key) == regs1.get(key):
                continue
            to = wines if any(n.search(key) for n in noise) else changed
            if key not in regs0:
                to.append(f"+ [{key}] {sorted(regs1[key])}")
            elif key not in regs1:
                to.append(f"- [{key}]")
            else:
                for v in sorted(regs0[key] ^ regs1[key]):
                    to.append(f"{'+' if v in regs1[key] else '-'} [{key}] {v}")
        for path in sorted(set(files0) | set(files1)):
            if files0.get(path) != files1.get(path):
                changed.append(f"{'+' if path in files1 else '-'} {path} ({files1.get(path, files0.get(path))})")
        return changed, wines

    def compare(before, after, what):
        changed, wines = differences(before, after)
        check(not changed, f"{what} left changes:\n  " + "\n  ".join(changed))
        if wines:
            print(f"{what}: wine's own changes, set aside:\n  " + "\n  ".join(wines))

    def show(before, after, what):
        changed, _ = differences(before, after)
        print(f"{what} changed:\n  " + "\n  ".join(changed or ["nothing"]))

    def uninstall(instdir, elevated):
        """The uninstaller, copied out of the folder it removes, run so that
        it waits (_?=, last and unquoted, which only a batch file gives it
        here: wine quotes an argument holding a space): its exit status."""
        copy = os.path.join(work, "uninstall-copy.exe")
        bat = os.path.join(work, "uninstall.bat")
        shutil.copy(os.path.join(unixpath(instdir), "uninstall.exe"), copy)
        with open(bat, "w", newline="\r\n") as f:
            f.write(f'@"{winpath(copy)}" /S _?={instdir}\n@exit %ERRORLEVEL%\n')
        argv = ("C:\\windows\\system32\\cmd.exe", "/c", winpath(bat))
        rc, _, _ = wine(*argv) if elevated else unelevated(*argv)
        os.unlink(copy)
        return rc

    temp = getenv("TEMP", elevated=True)
    log_path = unixpath(temp + "\\vaultquill-engine-setup.log") if temp else None

    def read_log():
        """The last run's log of the installer or the uninstaller."""
        try:
            with open(log_path, "rb") as f:
                return f.read().decode("utf-16")
        except (OSError, TypeError, UnicodeError):
            return ""

    def check_logged(what, *phrases):
        """The log holds phrases; it is removed then, so that the next check
        reads only what a later run wrote."""
        text = read_log()
        if log_path and os.path.exists(log_path):
            os.unlink(log_path)
        return check(all(p in text for p in phrases), f"{what}: the log lacks {phrases}: {text!r}")

    if log_path and os.path.exists(log_path):
        os.unlink(log_path)  # an earlier run's

    def tree(top):
        """Every entry below top, with a file's bytes."""
        found = {}
        for dirpath, dirs, names in os.walk(top):
            for n in dirs:
                found[os.path.relpath(os.path.join(dirpath, n), top)] = "folder"
            for n in names:
                with open(os.path.join(dirpath, n), "rb") as f:
                    found[os.path.relpath(os.path.join(dirpath, n), top)] = f.read()
        return found

    def check_install(instdir, root, elevated):
        folder = unixpath(instdir)
        listed = sorted(os.listdir(folder)) if folder and os.path.isdir(folder) else None
        want = sorted(exes + list(DOCS) + ["uninstall.exe"])
        check(listed == want, f"{instdir} holds {listed}, want {want}")
        other = "HKLM" if root == "HKCU" else "HKCU"
        check(key_value(root, UNINSTALL_KEY, "InstallLocation") == instdir,
              f"{root}\\{UNINSTALL_KEY}: InstallLocation {key_value(root, UNINSTALL_KEY, 'InstallLocation')!r}")
        check(key_value(root, UNINSTALL_KEY, "UninstallString") == f'"{instdir}\\uninstall.exe"',
              f"{root}\\{UNINSTALL_KEY}: UninstallString")
        check(key_value(other, UNINSTALL_KEY, "InstallLocation") is None, f"an entry under {other} too")
        engine = f"{instdir}\\vaultquill-engine.exe"
        for key, kind in KEYS:
            value = key_value(root, f"{key}\\{args.host}")
            check(key_value(other, f"{key}\\{args.host}") is None, f"{other}\\{key} written too")
            if not check(value is not None and value.endswith(f"{args.host}.{kind}.json"),
                         f"{root}\\{key}\\{args.host}: {value!r}"):
                continue
            try:
                with open(unixpath(value), encoding="utf-8") as f:
                    manifest = json.load(f)
                check(manifest.get("path") == engine, f"{value} names {manifest.get('path')!r}, not {engine}")
            except (OSError, ValueError, TypeError) as e:
                failures.append(f"{value}: {e}")
        # Each browser's registration that doctor finds first is the one
        # just installed, and works: OK, or WARN only for who could
        # replace a file (wine keeps no access-control lists); the round
        # trip ran (elevated, doctor may decline to run it, and says so).
        ctl = f"{instdir}\\vaultquillctl.exe"
        for browser in DOCTOR_BROWSERS:
            argv = (ctl, "doctor", "--browser", browser, "--json")
            rc, out, err = wine(*argv) if elevated else unelevated(*argv)
            try:
                regs = json.loads(out)["registrations"]
                r = next((r for r in regs if r.get("effective")), regs[0] if regs else {})
            except (ValueError, KeyError):
                failures.append(f"doctor --browser {browser}: exit {rc}, not JSON: {out!r} {err!r}")
                continue
            findings = r.get("findings", [])
            print(f"doctor --browser {browser}: {r.get('verdict')}, {r.get('key')}, {r.get('roundTrip')!r}")
            ran = r.get("roundTrip", "").startswith("round trip") or (elevated and any(
                f.get("what", "").startswith("no round trip: as an administrator") for f in findings))
            check(rc == 0 and r.get("key", "").upper().startswith(
                      "HKEY_LOCAL_MACHINE\\" if elevated else "HKEY_CURRENT_USER\\")
                  and r.get("verdict") in ("OK", "WARN") and ran
                  and all(f["severity"] != "WARN" or "replace" in f["what"] for f in findings)
                  and r.get("engine", "").lower() == engine.lower(),
                  f"doctor --browser {browser} after the install: exit {rc}: {r!r}")

    # ---- per user ------------------------------------------------------------------
    before = snapshot()
    instdir = local + "\\Programs\\Vaultquill"
    rc, _, err = unelevated(winpath(setup), "/S")
    if check(rc == 0, f"per-user install: exit {rc}: {err!r}"):
        show(before, snapshot(), "the per-user install")
        check_install(instdir, "HKCU", elevated=False)
        # Installed again over itself (an update): the same, and what the
        # first install made is still known to be its own.
        rc, _, err = unelevated(winpath(setup), "/S")
        check(rc == 0, f"per-user install over itself: exit {rc}: {err!r}")
        # Elevated, the uninstaller would remove the registration for all
        # users: it refuses, and keeps everything.
        rc = uninstall(instdir, elevated=True)
        check(rc == 2 and os.path.exists(os.path.join(unixpath(instdir), "vaultquill-engine.exe")),
              f"elevated uninstall of a per-user install: exit {rc}, want 2 and nothing removed")
        check_logged("elevated uninstall of a per-user install", "Refusing to uninstall",
                     f"installed for one user in {instdir}", "Nothing is removed.")
        # Started from its own folder (the command of docs/windows.md), the
        # uninstaller hands over to a copy of itself and returns at once: the copy's
        # refusal can only be read in the log, which it writes anew.
        # The copy may hold this run's output open after the command
        # returned: its output is not waited for.
        try:
            rc = subprocess.run([args.wine_run, f"{instdir}\\uninstall.exe", "/S"], env=env, timeout=120,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL).returncode
        except subprocess.TimeoutExpired:
            rc = "none after 120 s"
        for _ in range(120):
            if "Nothing is removed." in read_log():
                break
            time.sleep(0.25)
        check(rc == 0 and os.path.exists(os.path.join(unixpath(instdir), "vaultquill-engine.exe")),
              f"elevated uninstall.exe /S of a per-user install: exit {rc}, want 0 and nothing removed")
        check_logged("elevated uninstall.exe /S of a per-user install", "Refusing to uninstall",
                     f"installed for one user in {instdir}")
        rc = uninstall(instdir, elevated=False)
        check(rc == 0, f"per-user uninstall: exit {rc}")
    compare(before, snapshot(), "per-user install and uninstall")

    # ---- -i fails: so does the install -----------------------------------------------
    blocker = os.path.join(unixpath(local), "Vaultquill")
    if check(not os.path.exists(blocker), f"{blocker} exists before the failed-install case"):
        with open(blocker, "w") as f:
            f.write("in the way of -i\n")
        before = snapshot()
        rc, _, _ = unelevated(winpath(setup), "/S")
        check(rc == 2, f"install whose -i fails: exit {rc}, want 2")
        compare(before, snapshot(), "an install whose -i failed")
        os.unlink(blocker)

    # ---- all users ------------------------------------------------------------------
    before = snapshot()
    instdir = program_files + "\\Vaultquill"
    rc, _, err = wine(winpath(setup), "/S")
    if check(rc == 0, f"all-users install: exit {rc}: {err!r}; its log: {read_log()!r}"):
        show(before, snapshot(), "the all-users install")
        check_install(instdir, "HKLM", elevated=True)
        rc = uninstall(instdir, elevated=False)
        check(rc == 2, f"unelevated uninstall of an all-users install: exit {rc}, want 2")
        check_logged("unelevated uninstall of an all-users install", "Refusing to uninstall",
                     f"installed for all users in {instdir}", "Nothing is removed.")
        rc = uninstall(instdir, elevated=True)
        check(rc == 0, f"all-users uninstall: exit {rc}")
    compare(before, snapshot(), "all-users install and uninstall")

    # ---- all users, into a folder other users may change -------------------------
    # Wine derives each file's list from its Unix owner and mode: a folder
    # open to everyone shows Everyone with write rights, one of another Unix
    # user is owned by ANONYMOUS LOGON. Either way nothing may be written to
    # it or run from it, the planted program named as the engine included.
    drive_c = unixpath("C:\\")
    cases = [  # (what, the folder to make, its mode, its owner, /D=)
        ("a folder open to everyone", "VqOpen", 0o777, None, "C:\\VqOpen"),
        ("a new folder inside one open to everyone", "VqOpen", 0o777, None, "C:\\VqOpen\\Vaultquill"),
    ]
    if os.geteuid() == 0:
        cases.append(("a folder of another user", "VqTheirs", 0o755, 65534, "C:\\VqTheirs"))
    else:
        print("hostile: another user's folder needs root to make; not checked")
    for what, name, mode, owner, target in cases:
        folder = os.path.join(drive_c, name)
        try:
            os.mkdir(folder)
            shutil.copy(args.planted, os.path.join(folder, "vaultquill-engine.exe"))
            os.chmod(folder, mode)
            if owner is not None:
                os.chown(folder, owner, owner)
            before, held = snapshot(), tree(folder)
            rc, _, err = wine(winpath(setup), "/S", f"/D={target}")
            check(rc == 2, f"all-users install into {what}: exit {rc}, want 2: {err!r}")
            check(not os.path.exists(os.path.join(folder, "planted-ran.txt")),
                  f"all-users install into {what}: ran the program planted there")
            after = tree(folder)
            check(after == held, f"all-users install into {what}: the folder changed: "
                                 f"{sorted(set(after) ^ set(held)) or 'a file rewritten'}")
            check_logged(f"all-users install into {what}", f"Refusing the install folder {target}",
                         f"C:\\{name}: ", "Nothing is installed")
            compare(before, snapshot(), f"an all-users install into {what}")
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    return report()


def parse_reg(text):
    """A `reg export` file as {key: set of value lines}."""
    keys = {}
    current = None
    pending = ""
    for line in text.splitlines():
        line = pending + line.strip() if pending else line.rstrip()
        if line.endswith("\\") and current is not None and not line.startswith("["):
            pending = line[:-1]
            continue
        pending = ""
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1]
            keys.setdefault(current, set())
        elif current is not None and line and not line.startswith(";"):
            keys[current].add(line)
    return keys


def report():
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
