#!/usr/bin/env python3
"""vaultquillctl under wine: register, doctor and unregister for the four
Windows browsers, run with the user's limited token (wine starts every program
elevated; run-unelevated starts it as a normal user's programs run).

- register then doctor: the registration doctor finds first is the one
  register wrote, its round trip replies, and nothing fails (the check of who
  could replace the engine may only warn: wine keeps no access-control lists);
- each broken registration, written by hand as keys and files, is diagnosed
  with the words doctor uses on Linux, and the error the browser would show;
- a key in the machine's 32-bit view is found before the 64-bit one, and
  Edge falls back to Chromium's and Chrome's keys;
- unregister leaves the registry and the folders as they were before.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

import engine_rows

ROOTS = ("HKCU", "HKLM")
# The engine's own rows (from --rows): each browser's key, its manifest form.
VENDOR_KEYS = []
OWN_KEY = {}
KIND = {}
FIREFOX_ID = "vaultquill@vaultquill.invalid"
CHROME_ORIGIN = "chrome-extension://" + "a" * 32 + "/"
NOT_FOUND = "Specified native messaging host not found."


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wine-run", required=True)
    ap.add_argument("--ctl", required=True)
    ap.add_argument("--engine", required=True)
    ap.add_argument("--unelevated", required=True)
    ap.add_argument("--hostile", required=True)
    ap.add_argument("--host", required=True)
    ap.add_argument("--rows", required=True, help="the build's generated/engine_rows.txt")
    args = ap.parse_args()
    for browser, kind, key in engine_rows.read(args.rows):
        VENDOR_KEYS.append(key)
        OWN_KEY[browser] = key
        KIND[browser] = kind

    env = dict(os.environ)
    env.setdefault("WINEPREFIX", os.path.join(os.path.dirname(os.path.abspath(args.ctl)), "wine-prefix"))
    failures = []
    needs_root = []  # checks left out: they can pass only for root
    host = args.host
    # vaultquillctl.exe and the engine beside it run from copies under the
    # prefix's C:\Program Files, where an installer puts them: a path through
    # the Unix /tmp (where a clone may stand) is one wine shows as open to
    # all, which the trust check rightly refuses.
    drive_c = os.path.join(env["WINEPREFIX"], "drive_c")
    scratch = os.path.join(drive_c, "Program Files", "Vaultquill ctl test")
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    os.chmod(scratch, 0o755)
    shutil.copy(args.ctl, scratch)
    shutil.copy(args.engine, os.path.join(scratch, "vaultquill-engine.exe"))
    ctl = os.path.join(scratch, os.path.basename(args.ctl))

    def win(path):
        path = os.path.abspath(path)
        if path.startswith(drive_c + os.sep):
            return "C:\\" + os.path.relpath(path, drive_c).replace("/", "\\")
        return "Z:" + path.replace("/", "\\")

    def wine(*argv):
        p = subprocess.run([args.wine_run, *argv], capture_output=True, env=env, timeout=120)
        return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")

    def vq(*argv, elevated=False):
        if elevated:
            return wine(ctl, *argv)
        return wine(args.unelevated, win(ctl), *argv)

    def check(cond, text):
        if not cond:
            failures.append(text)

    def reg_state():
        """Every key of ours, in both roots and views, and what it names."""
        out = []
        for root in ROOTS:
            for key in VENDOR_KEYS:
                for view in (("/reg:64", "/reg:32") if root == "HKLM" else ("/reg:64",)):
                    rc, text, _ = wine("reg", "query", f"{root}\\{key}\\{host}", "/ve", view)
                    out.append((root, key, view, text.strip() if rc == 0 else None))
        return out

    def reg_add(root, key, value, view="/reg:64"):
        rc, _, err = wine("reg", "add", f"{root}\\{key}\\{host}", "/ve", "/d", value, "/f", view)
        check(rc == 0, f"reg add {root}\\{key} {view}: {err!r}")

    def reg_delete(root, key, view="/reg:64"):
        wine("reg", "delete", f"{root}\\{key}\\{host}", "/f", view)

    def doctor(browser, elevated=False):
        rc, out, err = vq("doctor", "--browser", browser, "--json", elevated=elevated)
        try:
            return rc, json.loads(out)["registrations"], err
        except ValueError:
            failures.append(f"doctor --browser {browser}: not JSON ({rc}): {out!r} {err!r}")
            return rc, [], err

    def effective(regs):
        return next((r for r in regs if r.get("effective")), regs[0] if regs else {})


    rc, out, _ = wine(args.unelevated, "C:\\windows\\system32\\cmd.exe", "/c", "echo", "%LOCALAPPDATA%")
    local = out.strip()
    rc, out, _ = wine("winepath", "-u", local + "\\Vaultquill")
    vendor_dir = out.strip()
    check(rc == 0 and vendor_dir, f"cannot find LOCALAPPDATA: {local!r}")

    # Nothing of ours before, remembered to compare with at the end.
    for browser in OWN_KEY:
        vq("unregister", "--browser", browser)
    before = reg_state()
    dir_before = os.path.exists(vendor_dir)
    fixtures = os.path.join(scratch, "fixtures")
    os.makedirs(fixtures)
    try:
        # ---- register, then doctor, for each browser ----
        for browser in OWN_KEY:
            rc, _, err = vq("register", "--browser", browser)
            check(rc == 0, f"register --browser {browser}: exit {rc}: {err!r}")
            rc, regs, err = doctor(browser)
            r = effective(regs)
            want_key = "HKEY_CURRENT_USER\\" + OWN_KEY[browser].replace("Software", "SOFTWARE", 1) + "\\" + host
            check(rc == 0 and r.get("key") == want_key and r.get("roundTrip", "").startswith("round trip")
                  and r.get("verdict") == "OK",
                  f"doctor after register --browser {browser}: exit {rc}: {r!r}")
            check(r.get("manifest", "").endswith(f"{host}.{KIND[browser]}.json"),
                  f"{browser}: manifest {r.get('manifest')!r}")
            # Elevated, doctor runs what passed the trust check: the very file.
            rc, regs, _ = doctor(browser, elevated=True)
            r = effective(regs)
            check(rc == 0 and r.get("verdict") == "OK" and r.get("roundTrip", "").startswith("round trip"),
                  f"elevated doctor --browser {browser}: exit {rc}: {r!r}")

        # call starts the engine a registration names, and says whose.
        for as_kind, label in (("chrome", r"(Google Chrome|Chromium|Microsoft Edge)"), ("firefox", "Firefox")):
            rc, out, err = vq("call", "--as", as_kind, "--timeout", "20", '{"cmd":"GetPaths"}')
            check(rc == 0 and re.search(r"^browsers: " + label + r" passes this reply to the extension$", out, re.M)
                  and "Chromium and Firefox" not in out,
                  f"call --as {as_kind}: exit {rc}: {out[-300:]!r} {err[-300:]!r}")

        # For every user: refused to a normal user, done elevated, found by a
        # normal user's doctor behind no key of their own, and taken back.
        rc, _, err = vq("register", "--browser", "chromium", "--system")
        check(rc == 1 and "elevated" in err, f"register --system as a normal user: exit {rc}: {err!r}")
        rc, _, err = vq("unregister", "--browser", "chromium")
        rc, _, err = vq("register", "--browser", "chromium", "--system", elevated=True)
        check(rc == 0, f"elevated register --system: exit {rc}: {err!r}")
        rc, regs, _ = doctor("chromium")
        r = effective(regs)
        found = r.get("scope") == "system" and r.get("key", "").startswith("HKEY_LOCAL_MACHINE\\SOFTWARE\\Chromium")
        # A folder above the prefix that others may write (a clone under
        # /tmp): wine shows it as writable by Everyone, and doctor must say so.
        prefix = os.path.realpath(os.environ.get("WINEPREFIX", ""))
        exposed = []
        d = prefix
        while d not in ("", "/"):
            d = os.path.dirname(d)
            if os.stat(d).st_mode & 0o002:
                exposed.append(d)
        if os.geteuid() == 0 and exposed:
            check(rc == 1 and found and "writable by Everyone" in repr(r),
                  f"doctor of the system-wide registration under {exposed[0]}: exit {rc}: {r!r}")
        elif os.geteuid() == 0:
            check(rc == 0 and found and r.get("roundTrip", "").startswith("round trip"),
                  f"doctor of the system-wide registration: exit {rc}: {r!r}")
        else:
            # Wine shows a folder of another Unix user (root's /home or /tmp
            # above the prefix) as owned by ANONYMOUS LOGON: for every user,
            # the manifest can pass the check only when root runs the test.
            check(found, f"doctor of the system-wide registration: {r!r}")
            needs_root.append("doctor's verdict on the system-wide registration")
        rc, _, err = vq("unregister", "--browser", "chromium", "--system", elevated=True)
        check(rc == 0, f"elevated unregister --system: exit {rc}: {err!r}")
        rc, _, err = vq("register", "--browser", "chromium")

        # The Chrome form is shared: it goes with the last key that names it.
        chrome_file = os.path.join(vendor_dir, "NativeMessagingHosts", f"{host}.chrome.json")
        for browser in ("google-chrome", "chromium"):
            rc, _, err = vq("unregister", "--browser", browser)
            check(rc == 0 and os.path.exists(chrome_file),
                  f"unregister --browser {browser}: exit {rc}, shared file gone too early: {err!r}")
        rc, _, err = vq("unregister", "--browser", "microsoft-edge")
        check(rc == 0 and not os.path.exists(chrome_file), f"unregister edge left {chrome_file}: {err!r}")
        rc, _, err = vq("unregister", "--browser", "firefox")
        check(rc == 0 and not os.path.exists(vendor_dir), f"unregister left {vendor_dir}: {err!r}")
        check(reg_state() == before, "unregister did not leave the registry as it was")

        # ---- broken registrations, written by hand ----
        engine_copy = os.path.join(fixtures, "vaultquill-engine.exe")
        shutil.copy(args.engine, engine_copy)
        # An engine in a folder open to every user (as wine shows mode 0777).
        open_dir = os.path.join(fixtures, "open")
        os.makedirs(open_dir)
        open_engine = os.path.join(open_dir, "vaultquill-engine.exe")
        shutil.copy(args.engine, open_engine)
        os.chmod(open_dir, 0o777)

        def manifest(file_name, kind, **fields):
            body = {"name": host, "description": "test", "path": win(engine_copy), "type": "stdio"}
            body["allowed_extensions" if kind == "firefox" else "allowed_origins"] = (
                [FIREFOX_ID] if kind == "firefox" else [CHROME_ORIGIN])
            body.update(fields)
            path = os.path.join(fixtures, file_name)
            with open(path, "w") as f:
                json.dump(body, f)
            return win(path)

        # (case, browser, keys to write [(root, key, view, manifest)], verdict, words, browser error)
        def cases(browser):
            kind = KIND[browser]
            own = OWN_KEY[browser]
            ff = browser == "firefox"
            err_not_found = f"No such native application {host}" if ff else NOT_FOUND
            err_start = "An unexpected error occurred" if ff else NOT_FOUND
            good = manifest(f"good-{kind}.json", kind)
            return [
                ("manifest missing", [("HKCU", own, "/reg:64", win(os.path.join(fixtures, "moved.json")))],
                 "FAIL", "the key names a manifest that does not exist", err_not_found),
                ("wrong name", [("HKCU", own, "/reg:64", manifest(f"name-{kind}.json", kind, name="wrong.name"))],
                 "FAIL", f"\"name\" is \"wrong.name\", not the registry key's name \"{host}\"", err_not_found),
                ("engine missing", [("HKCU", own, "/reg:64",
                                     manifest(f"gone-{kind}.json", kind, path=win(os.path.join(fixtures, "gone.exe"))))],
                 "FAIL", "does not exist", err_start),
                ("relative path to nothing", [("HKCU", own, "/reg:64",
                                               manifest(f"rel-gone-{kind}.json", kind, path="gone.exe"))],
                 "FAIL", "does not exist", err_start),
                # The browsers take a relative "path" from the manifest's folder on Windows.
                ("relative path", [("HKCU", own, "/reg:64",
                                    manifest(f"rel-{kind}.json", kind, path="vaultquill-engine.exe"))],
                 "round trip", "is relative: the browsers take it from the manifest's folder", None),
                # Who could replace the engine: a warning for the user's own
                # registration, a failure for every user's.
                ("engine others could replace", [("HKCU", own, "/reg:64",
                                                  manifest(f"open-{kind}.json", kind, path=win(open_engine)))],
                 "WARN", "other users could replace the engine", None),
                ("engine others could replace, for every user",
                 [("HKLM", own, "/reg:64", manifest(f"open-{kind}.json", kind, path=win(open_engine)))],
                 "FAIL", "system-wide, the engine must be replaceable by administrators only", None),
                # The machine's 32-bit view is read before its 64-bit one.
                ("32-bit view first", [("HKLM", own, "/reg:64", good),
                                       ("HKLM", own, "/reg:32", win(os.path.join(fixtures, "stale.json")))],
                 "FAIL", "the key names a manifest that does not exist", err_not_found),
            ]

        for browser in ("firefox", "microsoft-edge", "google-chrome"):
            for name, keys, verdict, words, browser_error in cases(browser):
                for root, key, view, value in keys:
                    reg_add(root, key, value, view)
                rc, regs, _ = doctor(browser)
                r = effective(regs)
                whats = " | ".join(f["what"] for f in r.get("findings", []))
                if verdict == "round trip":
                    ok = rc == 0 and r.get("roundTrip", "").startswith("round trip") and words in whats
                elif browser_error is None:
                    ok = rc == (1 if verdict == "FAIL" else 0) and r.get("verdict") == verdict and words in whats
                else:
                    ok = (rc == 1 and r.get("verdict") == verdict and words in whats and
                          browser_error in r.get("browserErrors", []))
                check(ok, f"{browser}, {name}: exit {rc}: {r!r}")
                if name == "32-bit view first":
                    check("WOW6432Node" in r.get("key", ""), f"{browser}, {name}: found {r.get('key')!r} first")
                    shadowed = [x for x in regs if x.get("verdict") == "NOTE"]
                    check(len(shadowed) == 1 and "WOW6432Node" not in shadowed[0].get("key", "x"),
                          f"{browser}, {name}: the 64-bit key is not NOTE: {regs!r}")
                for root, key, view, _ in keys:
                    reg_delete(root, key, view)

        # call's bounds: a host that never ends (with a child holding its
        # output open) is ended with its child at the time limit; one that
        # floods its output has all but the first MiB counted, not kept.
        for name, words in (("hang", "no end within the time limit (killed)"),
                            ("flood", "dropped: ")):
            copy = os.path.join(fixtures, name + ".exe")
            shutil.copy(args.hostile, copy)
            started = time.monotonic()
            rc, out, err = vq("call", "--engine", win(copy), "--timeout", "3", '{"cmd":"GetPaths"}')
            took = time.monotonic() - started
            check(rc == 1 and words in out and took < 60,
                  f"call of a host that does '{name}': exit {rc} after {took:.1f} s: {out[-400:]!r} {err!r}")
        # Nothing of them is left running (the job object ended the child too).
        time.sleep(1)
        left = subprocess.run(["pgrep", "-f", "Vaultquill ctl test.fixtures.(hang|flood)"],
                              capture_output=True, text=True).stdout.split()
        check(not left, f"hostile hosts still running: {left}")

        # Edge falls back to Chromium's key, then Chrome's.
        reg_add("HKCU", OWN_KEY["google-chrome"], manifest("good-chrome.json", "chrome"))
        reg_add("HKCU", OWN_KEY["chromium"], win(os.path.join(fixtures, "stale.json")))
        rc, regs, _ = doctor("microsoft-edge")
        r = effective(regs)
        check(rc == 1 and "\\Chromium\\" in r.get("key", "") and
              [x.get("verdict") for x in regs] == ["FAIL", "NOTE"],
              f"edge fallback: Chromium's key should come before Chrome's: {regs!r}")
        for browser in ("google-chrome", "chromium"):
            reg_delete("HKCU", OWN_KEY[browser])
        check(reg_state() == before, "the fixtures did not leave the registry as it was")
        check(os.path.exists(vendor_dir) == dir_before, f"{vendor_dir} changed")
    finally:
        for browser in OWN_KEY:
            vq("unregister", "--browser", browser)
            for root in ROOTS:
                for view in ("/reg:64", "/reg:32"):
                    reg_delete(root, OWN_KEY[browser], view)
        shutil.rmtree(scratch, ignore_errors=True)
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    if failures:
        return 1
    if needs_root:
        print("SKIP: needs root", file=sys.stderr)
        print("  not checked: " + "; ".join(needs_root), file=sys.stderr)
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
