#!/usr/bin/env python3
"""-i and -u of the engine under wine: the manifest files and registry keys.

Run with the user's limited token (through run-unelevated: wine starts every
program elevated), -i writes the Firefox and the Chrome-form manifest under
the user's local application data and points the per-user key of Firefox,
Chrome, Chromium and Edge at the right one; -u removes the keys, the files
and the folders it made. Run elevated, the same under the machine's program
data and HKLM, once the engine and the folder pass the trust check; refused,
with nothing written, where wine can show another user's reach: wine makes
each file's access-control list up from its Unix mode (others' bits become
Everyone's rights) and shows a file of another Unix user as owned by
ANONYMOUS LOGON.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys

import engine_rows

KEYS = {}  # key below the root -> which manifest it must name (from --rows)
CHROME_ID = "abcdefghijklmnopabcdefghijklmnop"
FIREFOX_ID = "register-test@vaultquill.invalid"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wine-run", required=True)
    ap.add_argument("--engine", required=True)
    ap.add_argument("--unelevated", required=True)
    ap.add_argument("--host", required=True)
    ap.add_argument("--rows", required=True, help="the build's generated/engine_rows.txt")
    args = ap.parse_args()
    KEYS.update((key, kind) for _, kind, key in engine_rows.read(args.rows))

    engine = os.path.abspath(args.engine)
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", os.path.join(os.path.dirname(engine), "wine-prefix"))
    failures = []
    # The engines run here are copies under the prefix's C:\Program Files,
    # where an installer puts them: a path through the Unix /tmp (where a
    # clone may stand) would be refused, since wine shows it as open to all.
    drive_c = os.path.join(env["WINEPREFIX"], "drive_c")
    scratch = os.path.join(drive_c, "Program Files", "Vaultquill register test")

    def win_of(path):
        return "C:\\" + os.path.relpath(path, drive_c).replace("/", "\\")

    def engine_copy(name, folder_mode, owner=None):
        d = os.path.join(scratch, name)
        os.makedirs(d)
        shutil.copy(engine, d)
        if owner is not None:
            os.chown(os.path.join(d, os.path.basename(engine)), owner, -1)
        os.chmod(d, folder_mode)
        return d, win_of(os.path.join(d, os.path.basename(engine)))

    shutil.rmtree(scratch, ignore_errors=True)
    _, win_engine = engine_copy("main", 0o755)

    def wine(*argv):
        p = subprocess.run([args.wine_run, *argv], capture_output=True, env=env, timeout=120)
        return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")

    def engine_run(elevated, *flags):
        if elevated:
            return wine(win_engine, *flags)
        return wine(args.unelevated, win_engine, *flags)

    def key_value(root, key):
        """The default value of ROOT\\KEY\\host, None when the key is missing."""
        rc, out, _ = wine("reg", "query", f"{root}\\{key}\\{args.host}", "/ve")
        if rc != 0:
            return None
        m = re.search(r"REG_SZ\s+(.*?)\s*$", out, re.M)
        return m.group(1) if m else ""

    def unix_path(win):
        rc, out, _ = wine("winepath", "-u", win)
        return out.strip() if rc == 0 else None

    def check(cond, text):
        if not cond:
            failures.append(text)

    def folder_of(elevated, variable):
        """The Unix path of the folder in VARIABLE, as the engine sees it."""
        argv = ["C:\\windows\\system32\\cmd.exe", "/c", "set", variable]
        rc, out, _ = wine(*argv) if elevated else wine(args.unelevated, *argv)
        m = re.search(rf"^{variable}=(.*?)\s*$", out, re.M | re.I)
        if rc != 0 or not m:
            raise SystemExit(f"FAIL: cannot read {variable} ({rc}): {out!r}")
        return unix_path(m.group(1) + "\\Vaultquill")

    def check_registration(root, folder, engine_path):
        """Each key of root names the right file in folder, which names engine_path."""
        for key, kind in KEYS.items():
            value = key_value(root, key)
            want = f"{args.host}.{kind}.json"
            if value is None or not value.endswith("\\" + want):
                failures.append(f"{root}\\{key}\\{args.host}: {value!r}, want a path ending in {want}")
                continue
            path = unix_path(value)
            check(path == os.path.join(folder, want), f"{root}\\{key} names {path}, not in {folder}")
            try:
                with open(path, encoding="utf-8") as f:
                    manifest = json.load(f)
            except (OSError, ValueError) as e:
                failures.append(f"{value}: {e}")
                continue
            check(manifest.get("name") == args.host, f"{want}: name {manifest.get('name')!r}")
            check(manifest.get("path") == engine_path, f"{want}: path {manifest.get('path')!r}")
            check(manifest.get("type") == "stdio", f"{want}: type {manifest.get('type')!r}")
            if kind == "firefox":
                ids = manifest.get("allowed_extensions", [])
                check(FIREFOX_ID in ids and "allowed_origins" not in manifest,
                      f"{want}: allowed_extensions {ids!r}")
            else:
                ids = manifest.get("allowed_origins", [])
                check(f"chrome-extension://{CHROME_ID}/" in ids and "allowed_extensions" not in manifest,
                      f"{want}: allowed_origins {ids!r}")
        check(sorted(os.listdir(folder)) == sorted(f"{args.host}.{k}.json" for k in ("chrome", "firefox")),
              f"{folder} holds {os.listdir(folder) if os.path.isdir(folder) else None}")

    def nothing_registered(root, vendor, what):
        for key in KEYS:
            check(key_value(root, key) is None, f"{what} left {root}\\{key}")
        check(not os.path.exists(vendor), f"{what} left {vendor}")

    # The folders -i uses, as the user's and the elevated programs see them.
    vendor = folder_of(False, "LOCALAPPDATA")
    folder = os.path.join(vendor, "NativeMessagingHosts")
    machine_vendor = folder_of(True, "ProgramData")
    machine_folder = os.path.join(machine_vendor, "NativeMessagingHosts")
    # A registration left by an interrupted run would hide what this one does.
    engine_run(False, "-u")
    engine_run(True, "-u")
    try:
        # Elevated: the machine's registration, then its removal.
        rc, _, err = engine_run(True, "-v", "-i", "-c", CHROME_ID, "-m", FIREFOX_ID)
        check(rc == 0, f"elevated -i: exit {rc}: {err!r}")
        check_registration("HKLM", machine_folder, win_engine)
        for key in KEYS:
            check(key_value("HKCU", key) is None, f"elevated -i wrote HKCU\\{key}")
        rc, _, u_err = engine_run(True, "-v", "-u")
        check(rc == 0, f"elevated -u: exit {rc}: {u_err!r}")
        # What -v says names each key with its hive.
        for key in KEYS:
            full = f"HKLM\\{key}\\{args.host}"
            check(f" with {full}" in err.replace("\\\\", "\\"), f"elevated -i -v names no {full}: {err!r}")
            check(f"Removed registry key {full}" in u_err.replace("\\\\", "\\"),
                  f"elevated -u -v names no {full}: {u_err!r}")
        nothing_registered("HKLM", machine_vendor, "elevated -u")

        # Refused, nothing written: an engine in a folder everyone may change,
        # an engine of another user, a manifest folder everyone may change.
        open_dir, open_engine = engine_copy("open", 0o777)
        rc, _, err = wine(open_engine, "-i")
        # The log quotes the text, backslashes doubled.
        want = win_of(open_dir).replace("\\", "\\\\") + ": writable by Everyone (S-1-1-0)"
        check(rc == 1 and "Refusing an executable" in err and want in err,
              f"elevated -i of an engine in a folder open to all: exit {rc}, want 1 and {want!r}: {err!r}")
        nothing_registered("HKLM", machine_vendor, "a refused -i")
        if os.geteuid() == 0:  # a file of another Unix user
            _, other_engine = engine_copy("other", 0o755, owner=65534)
            rc, _, err = wine(other_engine, "-i")
            check(rc == 1 and "owned by ANONYMOUS LOGON (S-1-5-7)" in err,
                  f"elevated -i of another user's engine: exit {rc}: {err!r}")
            nothing_registered("HKLM", machine_vendor, "a refused -i")
        os.mkdir(machine_vendor)
        os.chmod(machine_vendor, 0o777)
        for flag in ("-i", "-u"):
            rc, _, err = engine_run(True, flag)
            check(rc == 1 and "Refusing a manifest folder" in err and "writable by Everyone" in err,
                  f"elevated {flag} with an open manifest folder: exit {rc}: {err!r}")
            check(os.listdir(machine_vendor) == [], f"elevated {flag} wrote in {machine_vendor}")
            for key in KEYS:
                check(key_value("HKLM", key) is None, f"refused elevated {flag} wrote HKLM\\{key}")
        os.rmdir(machine_vendor)

        # Per user, an engine others could replace is worth a warning only:
        # what is written is the user's own.
        rc, _, err = wine(args.unelevated, open_engine, "-i", "-c", CHROME_ID, "-m", FIREFOX_ID)
        check(rc == 0 and "can be replaced by other users" in err,
              f"per-user -i of an engine in a folder open to all: exit {rc}, want 0 and a warning: {err!r}")
        check_registration("HKCU", folder, open_engine)
        engine_run(False, "-u")

        rc, _, err = engine_run(False, "-i", "-c", CHROME_ID, "-m", FIREFOX_ID)
        check(rc == 0 and "WRN" not in err, f"-i: exit {rc}: {err!r}")
        check_registration("HKCU", folder, win_engine)
        for key in KEYS:
            check(key_value("HKLM", key) is None, f"per-user -i wrote HKLM\\{key}")

        # Elevated -u removes the machine's registration only, never a user's.
        rc, _, err = engine_run(True, "-u")
        check(rc == 0, f"elevated -u: exit {rc}: {err!r}")
        check(all(key_value("HKCU", k) is not None for k in KEYS), "elevated -u removed a user's key")

        # Something else of the user's in the vendor folder stays, with it.
        other = os.path.join(vendor, "other.txt")
        with open(other, "w") as f:
            f.write("kept")
        rc, _, err = engine_run(False, "-u")
        check(rc == 0, f"-u: exit {rc}: {err!r}")
        for key in KEYS:
            check(key_value("HKCU", key) is None, f"-u left HKCU\\{key}\\{args.host}")
        check(not os.path.exists(folder), f"-u left {folder}")
        check(os.path.exists(other), f"-u removed {other}")
        os.unlink(other)

        # A second -u finds nothing to remove, and says nothing is wrong;
        # with the vendor folder empty, -i then -u leaves no trace.
        rc, _, err = engine_run(False, "-u")
        check(rc == 0, f"second -u: exit {rc}: {err!r}")
        rc, _, err = engine_run(False, "-i")
        check(rc == 0, f"-i again: exit {rc}: {err!r}")
        rc, _, err = engine_run(False, "-u")
        check(rc == 0 and not os.path.exists(vendor), f"-u after -i: exit {rc}, {vendor} left: {err!r}")
    finally:
        engine_run(False, "-u")
        if os.path.isdir(machine_vendor) and not os.listdir(machine_vendor):
            os.rmdir(machine_vendor)
        engine_run(True, "-u")
        for v in (vendor, machine_vendor):
            if os.path.isdir(v) and not os.listdir(v):
                os.rmdir(v)
        shutil.rmtree(scratch, ignore_errors=True)
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
