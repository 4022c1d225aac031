#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Round trips through a real browser.

Installs the engine into a temporary prefix, registers it with its own -i
(run as an unprivileged user with a temporary HOME), starts a headless
Chromium or Firefox with a small test extension, and lets the extension send
every command to the engine through the browser's native messaging. The
extension POSTs each outcome to a small HTTP server on 127.0.0.1 run here.

Every wait is bounded, and every process started here is stopped by its
process group id. Exit status: 0 passed, 1 failed, 77 skipped (browser
missing and ENGINE_REQUIRE_BROWSERS not set).
"""

import argparse
import base64
import hashlib
import http.server
import json
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77
FIREFOX_ID = "engine-browser-test@vaultquill.invalid"
KEY_TEXT = "external-key-through-the-browser"
CREDENTIAL = {"url": "https://shop.example.test/login", "label": "Shop",
              "credentials": "user:secret <&>"}

# Firefox preferences: load the unsigned sideloaded extension, and keep every
# background service off the network.
FIREFOX_PREFS = {
    "xpinstall.signatures.required": False,
    "extensions.autoDisableScopes": 0,
    "extensions.enabledScopes": 15,
    "extensions.update.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "extensions.blocklist.enabled": False,
    "extensions.systemAddon.update.enabled": False,
    "toolkit.telemetry.enabled": False,
    "toolkit.telemetry.unified": False,
    "toolkit.telemetry.archive.enabled": False,
    "toolkit.telemetry.server": "",
    "telemetry.fog.test.localhost_port": -1,
    "datareporting.healthreport.uploadEnabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "services.settings.server": "http://127.0.0.1:9/",
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "network.dns.disablePrefetch": True,
    "network.prefetch-next": False,
    "network.http.speculative-parallel-limit": 0,
    "network.trr.mode": 5,
    "dom.push.enabled": False,
    "dom.push.connection.enabled": False,
    "dom.push.serverURL": "",
    "browser.region.network.url": "",
    "browser.region.update.enabled": False,
    "app.normandy.enabled": False,
    "app.normandy.api_url": "",
    "app.update.enabled": False,
    "app.update.auto": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "browser.safebrowsing.provider.mozilla.updateURL": "",
    "browser.safebrowsing.provider.google4.updateURL": "",
    "browser.startup.page": 0,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.shell.checkDefaultBrowser": False,
    "browser.newtabpage.enabled": False,
    "browser.newtabpage.activity-stream.feeds.telemetry": False,
    "browser.newtabpage.activity-stream.telemetry": False,
    "browser.ping-centre.telemetry": False,
    "browser.aboutwelcome.enabled": False,
    "browser.discovery.enabled": False,
    "media.gmp-manager.url": "",
    "media.gmp-gmpopenh264.enabled": False,
    "security.OCSP.enabled": 0,
    "security.remote_settings.crlite_filters.enabled": False,
    "geo.enabled": False,
    "toolkit.startup.max_resumed_crashes": -1,
    "browser.newtabpage.activity-stream.unifiedAds.tiles.enabled": False,
    "browser.newtabpage.activity-stream.unifiedAds.spocs.enabled": False,
    "browser.newtabpage.activity-stream.feeds.topsites": False,
    "browser.newtabpage.activity-stream.feeds.system.topstories": False,
    "browser.topsites.contile.enabled": False,
    "browser.urlbar.quicksuggest.enabled": False,
    "browser.urlbar.suggest.quicksuggest.sponsored": False,
    "browser.search.update": False,
    "browser.search.geoSpecificDefaults": False,
    # Any name that is still looked up resolves to the loopback address, so no
    # DNS query leaves the machine.
    "network.dns.forceResolve": "127.0.0.1",
}


def log(*parts):
    print("[browser-test]", *parts, flush=True)


def loopback_up():
    """Brings up lo, the only interface of a fresh network namespace."""
    import fcntl
    import socket
    import struct
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        req = struct.pack("16sh22x", b"lo", 0)
        flags = struct.unpack("16sh22x", fcntl.ioctl(s, siocgifflags, req))[1]
        fcntl.ioctl(s, siocsifflags, struct.pack("16sh22x", b"lo", flags | iff_up))


# The system-wide manifest folders the browsers read. Inside the private
# namespace each existing one is covered by an empty tmpfs, so a host
# registered on this machine (by root's -i, or a package) is never seen.
SYSTEM_MANIFEST_DIRS = ["/etc/opt/chrome/native-messaging-hosts",
                        "/etc/chromium/native-messaging-hosts",
                        "/usr/lib/mozilla/native-messaging-hosts",
                        "/usr/lib64/mozilla/native-messaging-hosts"]


def hide_system_manifests():
    for folder in SYSTEM_MANIFEST_DIRS:
        if os.path.isdir(folder):
            subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=755", "tmpfs", folder],
                           check=True, timeout=10)


def enter_private_network(script=__file__):
    """As root, re-runs the script (this one unless another is given) in network
    and mount namespaces of its own: the network has only the loopback
    interface, so whatever the browsers try, nothing leaves the machine, and
    the system-wide manifest folders are empty. Returns when already inside,
    or when no namespace can be made."""
    if os.environ.get("ENGINE_BROWSER_NETNS") == "1":
        loopback_up()
        hide_system_manifests()
        return
    if os.getuid() != 0 or not shutil.which("unshare"):
        return
    probe = subprocess.run(["unshare", "--net", "--mount", "true"], capture_output=True,
                           timeout=10)
    if probe.returncode != 0:
        log("no private network namespace here; relying on the browser settings")
        return
    os.environ["ENGINE_BROWSER_NETNS"] = "1"
    os.execvp("unshare", ["unshare", "--net", "--mount", "--propagation", "private",
                          sys.executable, os.path.abspath(script)] + sys.argv[1:])


def chromium_id(manifest):
    """The id Chromium gives an unpacked extension with a "key"."""
    der = base64.b64decode(manifest["key"])
    digest = hashlib.sha256(der).hexdigest()[:32]
    return "".join(chr(ord("a") + int(c, 16)) for c in digest)


def find_browser(name):
    candidates = {
        "chromium": ["/usr/lib/chromium/chromium", shutil.which("chromium")],
        "firefox": [shutil.which("firefox-esr"), shutil.which("firefox")],
    }[name]
    for c in candidates:
        if c and os.access(c, os.X_OK):
            return c
    return None


def required_browser(name):
    """(path, None) for an installed browser; (None, exit status) when it is
    missing: a failure when ENGINE_REQUIRE_BROWSERS=1, else a skip."""
    binary = find_browser(name)
    if binary is not None:
        return binary, None
    msg = "%s is not installed" % name
    if os.environ.get("ENGINE_REQUIRE_BROWSERS") == "1":
        log("FAIL:", msg)
        return None, 1
    log("SKIP:", msg, "(scripts/test.sh installs it)")
    return None, SKIP


def install_prefix(cmake, build_dir, tmp):
    """Installs the build, as docs/installing.md does, into a private prefix under tmp."""
    prefix = os.path.join(tmp, "prefix")
    subprocess.run([cmake, "--install", build_dir, "--prefix", prefix],
                   check=True, stdout=subprocess.DEVNULL, timeout=60)
    return prefix


class Collector(http.server.BaseHTTPRequestHandler):
    """Takes the extension's POSTs; one JSON body each."""

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        self.send_response(204)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        srv = self.server
        with srv.lock:
            try:
                srv.posts.append((self.path, json.loads(body)))
            except ValueError:
                srv.posts.append((self.path, {"unparsed": body}))
            srv.times.append(time.monotonic())
            if self.path in ("/done", "/failed"):
                srv.finished.set()

    def log_message(self, fmt, *args):  # keep the test output short
        pass


def start_server():
    srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Collector)
    srv.lock = threading.Lock()
    srv.posts = []
    srv.times = []  # arrival of each post
    srv.finished = threading.Event()
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    return srv


def unprivileged():
    """(uid, gid) to run -i as: nobody when we are root, else ourselves."""
    if os.getuid() != 0:
        return None
    pw = pwd.getpwnam("nobody")
    return pw.pw_uid, pw.pw_gid


def give_away(top, user):
    """Hands the whole tree to the unprivileged user the browser runs as."""
    if not user:
        return
    for root, dirs, files in os.walk(top):
        os.chown(root, *user)
        for name in files:
            os.chown(os.path.join(root, name), *user)


def stop(proc):
    """Stops the browser and everything it started (its process group)."""
    if proc.poll() is not None:
        try:
            os.killpg(proc.pid, signal.SIGKILL)  # left-over children, if any
        except ProcessLookupError:
            pass
        return
    for sig, wait in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        try:
            proc.wait(timeout=wait)
            break
        except subprocess.TimeoutExpired:
            continue
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def build_extension(browser, tmp, port, steps, host):
    ext = os.path.join(tmp, "extension")
    os.mkdir(ext)
    shutil.copy(os.path.join(HERE, browser, "manifest.json"), ext)
    config = {"host": host, "port": port, "steps": steps}
    with open(os.path.join(HERE, "roundtrips.js")) as f:
        script = f.read()
    with open(os.path.join(ext, "background.js"), "w") as f:
        f.write("const CONFIG = " + json.dumps(config) + ";\n" + script)
    return ext


def chromium_command(binary, home, ext):
    return [
        binary, "--headless", "--no-sandbox",  # its sandbox needs setuid or user namespaces
        "--user-data-dir=" + os.path.join(home, ".config", "chromium"),
        "--load-extension=" + ext, "--disable-extensions-except=" + ext,
        "--no-first-run", "--no-default-browser-check", "--disable-gpu",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--disable-default-apps", "--disable-domain-reliability", "--metrics-recording-only",
        "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
        "about:blank",
    ]


def firefox_command(binary, home, ext):
    profile = os.path.join(home, "profile")
    os.makedirs(os.path.join(profile, "extensions"))
    xpi = os.path.join(profile, "extensions", FIREFOX_ID + ".xpi")
    with zipfile.ZipFile(xpi, "w") as z:
        for name in ("manifest.json", "background.js"):
            z.write(os.path.join(ext, name), name)
    with open(os.path.join(profile, "user.js"), "w") as f:
        for key, value in FIREFOX_PREFS.items():
            f.write("user_pref(%s, %s);\n" % (json.dumps(key), json.dumps(value)))
    return [binary, "--headless", "--no-remote", "--profile", profile, "about:blank"]


def check(browser, posts, home, keys, ssh_name):
    """Returns a list of failure texts; empty when every round trip is right."""
    results = {body.get("name"): body for path, body in posts if path == "/result"}
    failures = []

    def expect(name, cond, what):
        got = results.get(name)
        if got is None:
            failures.append("%s: no outcome reported" % name)
        elif not cond(got):
            failures.append("%s: %s; got %s" % (name, what, json.dumps(got)))

    def reply_is(want):
        return lambda g: g.get("ok") and g.get("reply") == want

    def paths_reply(g):
        r = g.get("reply")
        return (g.get("ok") and isinstance(r, dict) and list(r) == ["path"] and
                (r["path"] is None or all(isinstance(p, str) for p in r["path"])))

    # Each browser's error for a host that exited without writing a reply.
    exited = {"chromium": "Native host has exited.",
              "firefox": "An unexpected error occurred"}[browser]

    def no_reply(g):
        return not g.get("ok") and g.get("error") == exited

    expect("GetPaths", paths_reply, 'want {"path": null or a list of texts}')
    expect("GetCredentials", reply_is([CREDENTIAL]), "want the one matching record")
    expect("ExportExternalKey", no_reply, "want the error %r" % exited)
    expect("GetExternalKey", reply_is({"value": KEY_TEXT}), "want the stored key")
    expect("GenerateSSH", reply_is({"value": "Success%s->%s/.ssh" % (ssh_name, home)}),
           "want the success reply")
    expect("UnknownCommand", no_reply, "want the error %r" % exited)
    # A reply over the browsers' 1 MiB limit is sent, and dropped by the browser.
    too_large = {"chromium": "Error when communicating with the native messaging host.",
                 "firefox": "Native application tried to send a message of "}[browser]
    expect("OversizedKey",
           lambda g: not g.get("ok") and str(g.get("error")).startswith(too_large),
           "want the error %r" % too_large)

    key_file = os.path.join(keys, "ExternalKey.vqkf")
    if not os.path.isfile(key_file) or open(key_file).read() != KEY_TEXT:
        failures.append("ExportExternalKey: %s does not hold the key" % key_file)
    for suffix in ("", ".pub"):
        if not os.path.isfile(os.path.join(home, ".ssh", ssh_name + suffix)):
            failures.append("GenerateSSH: ssh-keygen left no %s%s" % (ssh_name, suffix))
    return failures, results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--browser", choices=["chromium", "firefox"], required=True)
    ap.add_argument("--build-dir", required=True, help="CMake build folder to install from")
    ap.add_argument("--cmake", default="cmake")
    ap.add_argument("--host", required=True, help="the engine's HostIdentifier")
    ap.add_argument("--timeout", type=float, default=60.0, help="seconds for all round trips")
    ap.add_argument("--keep", action="store_true", help="keep the temporary folder")
    ap.add_argument("--strace", metavar="FILE",
                    help="record the browser's connect calls in FILE (to check it stays local)")
    args = ap.parse_args()
    enter_private_network()

    binary, status = required_browser(args.browser)
    if binary is None:
        return status

    tmp = tempfile.mkdtemp(prefix="vqe-browser-")
    os.chmod(tmp, 0o755)  # the unprivileged user must reach the engine and HOME
    browser_proc = None
    srv = None
    try:
        # 1. Install, as docs/installing.md does, into a private prefix.
        prefix = install_prefix(args.cmake, args.build_dir, tmp)
        engine = os.path.join(prefix, "bin", "vaultquill-engine")

        # 2. A temporary HOME, and the engine's own -i as an unprivileged user.
        home = os.path.join(tmp, "home")
        os.mkdir(home)
        user = unprivileged()
        if user:
            os.chown(home, *user)
        with open(os.path.join(HERE, "chromium", "manifest.json")) as f:
            chrome_ext_id = chromium_id(json.load(f))
        env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        kwargs = {"user": user[0], "group": user[1], "extra_groups": []} if user else {}
        reg = subprocess.run([engine, "-i", "-v", "-c", chrome_ext_id, "-m", FIREFOX_ID],
                             env=env, cwd=home, capture_output=True, text=True, timeout=30,
                             **kwargs)
        sys.stderr.write(reg.stderr)
        if reg.returncode != 0:
            log("FAIL: -i exited with", reg.returncode)
            return 1

        # 3. What the commands work on.
        creds = os.path.join(tmp, "credentials")
        os.mkdir(creds)
        with open(os.path.join(creds, "shop.json"), "w") as f:
            json.dump(CREDENTIAL, f)
        with open(os.path.join(creds, "other.json"), "w") as f:
            json.dump({"url": "https://other.example.test/", "label": "x", "credentials": "y"}, f)
        keys = os.path.join(tmp, "keys")
        os.mkdir(keys)
        os.mkdir(os.path.join(home, ".ssh"), 0o700)
        ssh_name = "id_browser_test"
        # A stored key whose reply is 1 MiB + 100 bytes of key text and more.
        big_keys = os.path.join(tmp, "big-keys")
        os.mkdir(big_keys)
        with open(os.path.join(big_keys, "ExternalKey.vqkf"), "w") as f:
            f.write("k" * (1024 * 1024 + 100))
        steps = [
            {"name": "GetPaths", "message": {"cmd": "GetPaths"}},
            {"name": "GetCredentials", "message": {"cmd": "GetCredentials",
                                                   "url": "shop.example.test",
                                                   "directory": creds}},
            {"name": "ExportExternalKey", "message": {"cmd": "ExportExternalKey",
                                                      "directory": keys, "key": KEY_TEXT}},
            {"name": "GetExternalKey", "message": {"cmd": "GetExternalKey", "directory": keys}},
            {"name": "GenerateSSH", "message": {"cmd": "GenerateSSH", "fileName": ssh_name,
                                                "Algorithm": "ed25519", "bits": "256",
                                                "passphrase": "browser test passphrase"}},
            {"name": "UnknownCommand", "message": {"cmd": "NoSuchCommand"}},
            {"name": "OversizedKey", "message": {"cmd": "GetExternalKey",
                                                 "directory": big_keys}},
        ]

        # 4. The server, the extension and the browser.
        srv = start_server()
        port = srv.server_address[1]
        ext = build_extension(args.browser, tmp, port, steps, args.host)
        if args.browser == "chromium":
            cmd = chromium_command(binary, home, ext)
        else:
            cmd = firefox_command(binary, home, ext)
        if args.strace:
            cmd = ["strace", "-f", "-qq", "-e", "trace=connect,sendto,sendmmsg,sendmsg", "-s", "120", "-o",
                   os.path.abspath(args.strace)] + cmd
        benv = dict(env)
        benv.update({"MOZ_DISABLE_NONLOCAL_CONNECTIONS": "1", "MOZ_CRASHREPORTER_DISABLE": "1",
                     "TMPDIR": tmp, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                     "XDG_CACHE_HOME": os.path.join(home, ".cache")})
        blog_path = os.path.join(tmp, "browser.log")
        # The browser, and so the engine it starts, run as the same
        # unprivileged user: Firefox refuses root with another user's HOME.
        give_away(tmp, user)
        started = time.monotonic()
        with open(blog_path, "w") as blog:
            browser_proc = subprocess.Popen(cmd, env=benv, cwd=home, stdin=subprocess.DEVNULL,
                                            stdout=blog, stderr=subprocess.STDOUT,
                                            start_new_session=True, **kwargs)
        log("started", args.browser, "pid", browser_proc.pid, "on port", port)
        deadline = started + args.timeout
        while not srv.finished.is_set() and time.monotonic() < deadline:
            if browser_proc.poll() is not None:
                break
            srv.finished.wait(0.2)
        elapsed = time.monotonic() - started
        stop(browser_proc)

        with srv.lock:
            posts = list(srv.posts)
            times = [t - started for t in srv.times]
        failures, results = check(args.browser, posts, home, keys, ssh_name)
        # The engine's warning for the oversized reply reaches Chromium's
        # standard error. Firefox shows the engine's standard error only in its
        # Browser Console, which a headless run does not print.
        if args.browser == "chromium":
            with open(blog_path, errors="replace") as f:
                if "exceeds the 1048576-byte limit of the browsers" not in f.read():
                    failures.append("OversizedKey: the engine's size warning is not in "
                                    "Chromium's output")
        if not srv.finished.is_set():
            failures.insert(0, "no report within %.0f s (browser %s)" % (
                args.timeout, "exited %s" % browser_proc.returncode
                if browser_proc.returncode is not None and elapsed < args.timeout
                else "stopped"))
        for path, body in posts:
            if path == "/failed":
                failures.append("extension failed: %s" % json.dumps(body))
        arrival = {body.get("name"): t for (path, body), t in zip(posts, times)}
        for name in [s["name"] for s in steps]:
            t = arrival.get(name)
            log("%-18s %s %s" % (name, "%5.1fs" % t if t is not None else "     -",
                                 json.dumps(results.get(name))))
        log("round trips took %.1f s" % elapsed)
        if failures:
            for f in failures:
                log("FAIL:", f)
            with open(blog_path, errors="replace") as f:
                tail = f.read()[-6000:]
            log("browser output (end):\n" + tail)
            return 1
        log("PASS")
        return 0
    finally:
        if browser_proc is not None:
            stop(browser_proc)
        if srv is not None:
            srv.shutdown()
        if args.keep:
            log("kept", tmp)
        else:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
