#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Does the real browser do what `vaultquillctl doctor` predicts?

For each row of a small table (a healthy registration and broken ones),
builds the per-user registration in a temporary HOME of its own and asks
doctor (as the unprivileged user the browser runs as, about the test
extension) what the browser will do: work, or show which error. Then the
same manifests, each under a host name of its own, go into the browser's
HOME, and one headless browser run sends one request to each host through
native messaging. Each row passes
when the browser's outcome is doctor's prediction.

Exit status: 0 passed, 1 failed, 77 skipped (browser missing and
ENGINE_REQUIRE_BROWSERS not set).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import run_browser_test as rbt

# Row name -> what is done to a healthy registration. Each returns nothing;
# it edits the manifest (a dict, or None for "write this text instead") and
# the files in place.
ROWS = ["healthy", "not_json", "relative_path", "path_missing", "not_executable",
        "exits_without_reply", "malformed_origin", "extension_not_allowed"]


def break_row(row, manifest, kind, bindir):
    """Returns the manifest text of row, made from the healthy manifest dict."""
    m = dict(manifest)
    if row == "not_json":
        return '{"name": "%s",,}' % m["name"]
    if row == "relative_path":
        m["path"] = "bin/" + os.path.basename(m["path"])
    elif row == "path_missing":
        m["path"] = os.path.join(bindir, "no-such-engine")
    elif row == "not_executable":
        copy = os.path.join(bindir, "engine-not-executable")
        shutil.copy(m["path"], copy)
        os.chmod(copy, 0o644)
        m["path"] = copy
    elif row == "exits_without_reply":
        mute = os.path.join(bindir, "mute")
        with open(mute, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(mute, 0o755)
        m["path"] = mute
    elif row == "extension_not_allowed":
        # A well-formed list that leaves the test extension out.
        if kind == "chrome":
            m["allowed_origins"] = ["chrome-extension://%s/" % ("p" * 32)]
        else:
            m["allowed_extensions"] = ["someone-else@example.org"]
    elif row == "malformed_origin":
        if kind == "chrome":
            m["allowed_origins"] = m["allowed_origins"] + ["chrome-extension://*/"]
        else:
            m["allowed_extensions"] = m["allowed_extensions"] + [""]
    return json.dumps(m, indent=2)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--browser", choices=["chromium", "firefox"], required=True)
    ap.add_argument("--build-dir", required=True)
    ap.add_argument("--cmake", default="cmake")
    ap.add_argument("--host", required=True, help="the engine's HostIdentifier")
    ap.add_argument("--timeout", type=float, default=90.0)
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()
    rbt.enter_private_network(__file__)

    binary, status = rbt.required_browser(args.browser)
    if binary is None:
        return status

    kind = "chrome" if args.browser == "chromium" else "firefox"
    folder = {"chromium": ".config/chromium/NativeMessagingHosts",
              "firefox": ".mozilla/native-messaging-hosts"}[args.browser]
    tmp = tempfile.mkdtemp(prefix="vqe-agree-")
    os.chmod(tmp, 0o755)
    user = rbt.unprivileged()
    kwargs = {"user": user[0], "group": user[1], "extra_groups": []} if user else {}
    browser_proc = None
    srv = None
    try:
        prefix = rbt.install_prefix(args.cmake, args.build_dir, tmp)
        ctl = os.path.join(prefix, "bin", "vaultquillctl")
        engine = os.path.join(prefix, "bin", "vaultquill-engine")
        bindir = os.path.join(tmp, "bin")
        os.mkdir(bindir)
        empty = os.path.join(tmp, "empty")
        os.mkdir(empty)
        with open(os.path.join(rbt.HERE, "chromium", "manifest.json")) as f:
            ext_id = rbt.chromium_id(json.load(f))
        home = os.path.join(tmp, "home")  # the browser's
        os.makedirs(os.path.join(home, folder))
        path = os.environ.get("PATH", "/usr/bin:/bin")

        # 1. The healthy manifest, written by register itself.
        reg_home = os.path.join(tmp, "register-home")
        os.mkdir(reg_home)
        reg = subprocess.run([ctl, "register", "--browser", args.browser, "--engine", engine,
                              "-c", ext_id, "-m", rbt.FIREFOX_ID],
                             env={"HOME": reg_home, "PATH": path}, capture_output=True,
                             text=True, timeout=30)
        if reg.returncode != 0:
            rbt.log("FAIL: register:", reg.stderr)
            return 1
        with open(os.path.join(reg_home, folder, args.host + ".json")) as f:
            healthy = json.load(f)

        # 2. Each row: doctor's prediction in a HOME of its own, and the same
        # manifest under the row's host name in the browser's HOME.
        predictions = {}
        steps = []
        rows_home = {}
        for row in ROWS:
            row_home = os.path.join(tmp, "doctor-" + row)
            os.makedirs(os.path.join(row_home, folder))
            rows_home[row] = row_home
            text = break_row(row, healthy, kind, bindir)
            with open(os.path.join(row_home, folder, args.host + ".json"), "w") as f:
                f.write(text)
            row_host = "com.vaultquill.agreement." + row
            with open(os.path.join(home, folder, row_host + ".json"), "w") as f:
                f.write(text.replace('"%s"' % args.host, '"%s"' % row_host))
            steps.append({"name": row, "host": row_host,
                          "message": {"cmd": "GetCredentials", "url": "x", "directory": empty}})
        rbt.give_away(tmp, user)
        for row in ROWS:
            # Asked about the test extension, doctor also predicts a list
            # that leaves it out.
            caller = ext_id if args.browser == "chromium" else rbt.FIREFOX_ID
            doc = subprocess.run([ctl, "doctor", "--browser", args.browser, "--json",
                                  "--extension", caller],
                                 env={"HOME": rows_home[row], "PATH": path},
                                 capture_output=True, text=True, timeout=60, **kwargs)
            report = json.loads(doc.stdout)
            user_scope = [r for r in report["registrations"] if r["scope"] == "user"][0]
            # The errors name the engine's host; the browser names the row's.
            row_host = "com.vaultquill.agreement." + row
            if user_scope["browserOutcome"] == "works":
                predictions[row] = ["works"]
            else:
                predictions[row] = [e.replace(args.host, row_host)
                                    for e in user_scope["browserErrors"]]
            rbt.log("%-20s doctor: %-5s %s" % (row, user_scope["verdict"],
                                               " or ".join(predictions[row]) or "-"))

        # 3. One browser run over every row.
        srv = rbt.start_server()
        port = srv.server_address[1]
        ext = rbt.build_extension(args.browser, tmp, port, steps, args.host)
        cmd = (rbt.chromium_command(binary, home, ext) if args.browser == "chromium"
               else rbt.firefox_command(binary, home, ext))
        benv = {"HOME": home, "PATH": path, "MOZ_DISABLE_NONLOCAL_CONNECTIONS": "1",
                "MOZ_CRASHREPORTER_DISABLE": "1", "TMPDIR": tmp,
                "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_CACHE_HOME": os.path.join(home, ".cache")}
        rbt.give_away(tmp, user)
        started = time.monotonic()
        with open(os.path.join(tmp, "browser.log"), "w") as blog:
            browser_proc = subprocess.Popen(cmd, env=benv, cwd=home, stdin=subprocess.DEVNULL,
                                            stdout=blog, stderr=subprocess.STDOUT,
                                            start_new_session=True, **kwargs)
        while not srv.finished.is_set() and time.monotonic() < started + args.timeout:
            if browser_proc.poll() is not None:
                break
            srv.finished.wait(0.2)
        rbt.stop(browser_proc)
        with srv.lock:
            results = {b.get("name"): b for p, b in srv.posts if p == "/result"}

        # 4. Agreement.
        failures = []
        for row in ROWS:
            got = results.get(row)
            want = predictions[row]
            if got is None:
                failures.append("%s: the browser reported nothing" % row)
                continue
            did = "works" if got.get("ok") else got.get("error")
            rbt.log("%-20s %s: %s" % (row, args.browser, did))
            if did not in want:
                failures.append("%s: doctor predicted %r, %s did %r" % (row, want, args.browser,
                                                                        did))
        if failures:
            for f in failures:
                rbt.log("FAIL:", f)
            with open(os.path.join(tmp, "browser.log"), errors="replace") as f:
                rbt.log("browser output (end):\n" + f.read()[-4000:])
            return 1
        rbt.log("PASS: doctor agrees with %s on %d registrations" % (args.browser, len(ROWS)))
        return 0
    finally:
        if browser_proc is not None:
            rbt.stop(browser_proc)
        if srv is not None:
            srv.shutdown()
        if args.keep:
            rbt.log("kept", tmp)
        else:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
