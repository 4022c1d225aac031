#!/usr/bin/env python3
"""-i and -u of the engine under wine: the manifest files and registry keys.

Run with the user's limited token (through run-unelevated: wine starts every
program elevated), -i writes the Firefox and the Chrome-form manifest under
the user's local application data and points the per-user key of Firefox,
Chrome, Chromium and Edge at the right one; -u removes the keys, the files
and the folders it made. Run elevated, both are refused and nothing is
written: who could replace the engine or the machine-wide folder cannot be
checked there.
"""
import argparse
import json
import os
import re
import subprocess
import sys

KEYS = {  # key below the root -> which manifest it must name
    "Software\\Mozilla\\NativeMessagingHosts": "firefox",
    "Software\\Google\\Chrome\\NativeMessagingHosts": "chrome",
    "Software\\Chromium\\NativeMessagingHosts": "chrome",
    "Software\\Microsoft\\Edge\\NativeMessagingHosts": "chrome",
}
CHROME_ID = "abcdefghijklmnopabcdefghijklmnop"
FIREFOX_ID = "register-test@vaultquill.invalid"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wine-run", required=True)
    ap.add_argument("--engine", required=True)
    ap.add_argument("--unelevated", required=True)
    ap.add_argument("--host", required=True)
    args = ap.parse_args()

    engine = os.path.abspath(args.engine)
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", os.path.join(os.path.dirname(engine), "wine-prefix"))
    win_engine = "Z:" + engine.replace("/", "\\")
    failures = []

    def wine(*argv):
        p = subprocess.run([args.wine_run, *argv], capture_output=True, env=env, timeout=120)
        return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")

    def engine_run(elevated, *flags):
        if elevated:
            return wine(engine, *flags)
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

    # The folder -i uses, as the user's programs see it.
    rc, out, _ = wine(args.unelevated, "C:\\windows\\system32\\cmd.exe", "/c", "set", "LOCALAPPDATA")
    m = re.search(r"^LOCALAPPDATA=(.*?)\s*$", out, re.M)
    if rc != 0 or not m:
        print(f"FAIL: cannot read LOCALAPPDATA ({rc}): {out!r}", file=sys.stderr)
        return 1
    vendor = unix_path(m.group(1) + "\\Vaultquill")
    folder = os.path.join(vendor, "NativeMessagingHosts")
    # A registration left by an interrupted run would hide what this one does.
    engine_run(False, "-u")

    try:
        # Elevated: refused, nothing written for the machine or the user.
        rc, _, err = engine_run(True, "-i")
        check(rc == 1 and "Refusing" in err, f"elevated -i: exit {rc}, want 1 and a refusal: {err!r}")
        for key in KEYS:
            for root in ("HKLM", "HKCU"):
                check(key_value(root, key) is None, f"elevated -i wrote {root}\\{key}")
        check(not os.path.exists(vendor), f"elevated -i made {vendor}")

        rc, _, err = engine_run(False, "-i", "-c", CHROME_ID, "-m", FIREFOX_ID)
        check(rc == 0, f"-i: exit {rc}: {err!r}")
        for key, kind in KEYS.items():
            value = key_value("HKCU", key)
            want = f"{args.host}.{kind}.json"
            if value is None or not value.endswith("\\" + want):
                failures.append(f"HKCU\\{key}\\{args.host}: {value!r}, want a path ending in {want}")
                continue
            path = unix_path(value)
            check(path == os.path.join(folder, want), f"{key} names {path}, not in {folder}")
            try:
                with open(path, encoding="utf-8") as f:
                    manifest = json.load(f)
            except (OSError, ValueError) as e:
                failures.append(f"{value}: {e}")
                continue
            check(manifest.get("name") == args.host, f"{want}: name {manifest.get('name')!r}")
            check(manifest.get("path") == win_engine, f"{want}: path {manifest.get('path')!r}")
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

        # Elevated -u is refused too, and leaves the user's registration alone.
        rc, _, err = engine_run(True, "-u")
        check(rc == 1 and "Refusing" in err, f"elevated -u: exit {rc}, want 1 and a refusal: {err!r}")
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
        if os.path.isdir(vendor) and not os.listdir(vendor):
            os.rmdir(vendor)
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
