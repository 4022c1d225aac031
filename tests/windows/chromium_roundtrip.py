#!/usr/bin/env python3
"""One real browser round trip to the Windows engine.

Debian's headless Chromium starts, through its native messaging manifest, a
program that runs vaultquill-engine.exe under wine (cmake/windows/wine-run);
the test extension of tests/browser asks it for the credentials of a folder
and reports the reply to a small HTTP server here. Run as the user that owns
the wine prefix (the browser's own sandbox is off, as in tests/browser).
Exit status: 0 passed, 1 failed, 77 skipped (no Chromium and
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browser"))
import run_browser_test as rb  # noqa: E402

RECORD = {"url": "https://shop.example.test/login", "label": "Shop", "credentials": "user:secret <&>"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wine-run", required=True)
    ap.add_argument("--engine", required=True)
    ap.add_argument("--host", required=True)
    ap.add_argument("--timeout", type=float, default=120.0)
    args = ap.parse_args()
    binary = rb.find_browser("chromium")
    if binary is None:
        if os.environ.get("ENGINE_REQUIRE_BROWSERS") == "1":
            print("FAIL: chromium is not installed")
            return 1
        print("SKIP: chromium is not installed")
        return 77
    prefix = os.environ.get("WINEPREFIX") or os.path.join(os.path.dirname(args.engine), "wine-prefix")
    tmp = tempfile.mkdtemp(prefix="vqe-win-browser-")
    browser = None
    srv = None
    try:
        home = os.path.join(tmp, "home")
        hosts = os.path.join(home, ".config", "chromium", "NativeMessagingHosts")
        os.makedirs(hosts)
        # The program the manifest names: the Windows engine under wine.
        starter = os.path.join(tmp, "start-engine")
        with open(starter, "w") as f:
            f.write("#!/bin/sh\nWINEPREFIX='%s' exec '%s' '%s' \"$@\"\n" % (prefix, args.wine_run, args.engine))
        os.chmod(starter, 0o755)
        with open(os.path.join(rb.HERE, "chromium", "manifest.json")) as f:
            ext_id = rb.chromium_id(json.load(f))
        with open(os.path.join(hosts, args.host + ".json"), "w") as f:
            json.dump({"name": args.host, "description": "Vaultquill engine under wine", "path": starter,
                       "type": "stdio", "allowed_origins": ["chrome-extension://%s/" % ext_id]}, f)
        creds = os.path.join(tmp, "credentials")
        os.mkdir(creds)
        with open(os.path.join(creds, "CON.json"), "w") as f:
            json.dump(RECORD, f)
        steps = [{"name": "GetCredentials",
                  "message": {"cmd": "GetCredentials", "url": "shop.example.test",
                              "directory": "Z:" + creds.replace("/", "\\")}}]
        srv = rb.start_server()
        ext = rb.build_extension("chromium", tmp, srv.server_address[1], steps, args.host)
        env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TMPDIR": tmp,
               "XDG_CONFIG_HOME": os.path.join(home, ".config"),
               "XDG_CACHE_HOME": os.path.join(home, ".cache")}
        log_path = os.path.join(tmp, "browser.log")
        with open(log_path, "w") as blog:
            browser = subprocess.Popen(rb.chromium_command(binary, home, ext), env=env, cwd=home,
                                       stdin=subprocess.DEVNULL, stdout=blog, stderr=subprocess.STDOUT,
                                       start_new_session=True)
        deadline = time.monotonic() + args.timeout
        while not srv.finished.is_set() and time.monotonic() < deadline and browser.poll() is None:
            srv.finished.wait(0.2)
        rb.stop(browser)
        with srv.lock:
            posts = list(srv.posts)
        got = [body for path, body in posts if body.get("name") == "GetCredentials"]
        print("extension reported:", json.dumps(got))
        if not got or not got[0].get("ok") or got[0].get("reply") != [RECORD]:
            with open(log_path, errors="replace") as f:
                print("browser output (end):\n" + f.read()[-4000:])
            print("FAIL: the extension did not get the credentials through the Windows engine")
            return 1
        print("PASS")
        return 0
    finally:
        if browser is not None:
            rb.stop(browser)
        if srv is not None:
            srv.shutdown()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
