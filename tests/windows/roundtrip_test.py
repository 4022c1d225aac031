#!/usr/bin/env python3
"""The engine under wine answers one framed request per command.

Each reply must be what the engine answers on Linux: the expected replies
are written out below, and with --linux-engine each request is also sent to
a Linux engine and the two replies compared byte for byte once the paths
(which differ between the systems) are put as <PATH>. A drive added to the
wine prefix (a link in its dosdevices folder) must be listed by GetPaths.
"""
import argparse
import glob
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile


def frame(obj):
    body = json.dumps(obj).encode()
    return struct.pack("<I", len(body)) + body


def unframe(data):
    if not data:
        return None
    (n,) = struct.unpack("<I", data[:4])
    assert len(data) == 4 + n, f"reply length {n} does not match {len(data) - 4} bytes"
    return data[4:].decode()


def winpath(path):
    return "Z:" + path.replace("/", "\\")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wine-run", required=True)
    ap.add_argument("--engine", required=True)
    ap.add_argument("--fakebin", required=True)
    ap.add_argument("--linux-engine", default="")
    args = ap.parse_args()

    env = dict(os.environ)
    env.setdefault("WINEPREFIX", os.path.join(os.path.dirname(args.engine), "wine-prefix"))
    env["WINEPATH"] = winpath(args.fakebin)
    prefix = env["WINEPREFIX"]
    failures = []
    work = tempfile.mkdtemp(prefix="vqe-win-rt-")
    try:
        def run_win(request, input_bytes=None):
            data = frame(request) if input_bytes is None else input_bytes
            p = subprocess.run([args.wine_run, args.engine], input=data, capture_output=True,
                               env=env, timeout=120)
            return p.returncode, unframe(p.stdout)

        profile = subprocess.run([args.wine_run, "cmd", "/c", "echo %USERPROFILE%"],
                                 capture_output=True, env=env, timeout=60).stdout.decode().strip()
        home_unix = os.path.join(prefix, "drive_c", profile[3:].replace("\\", "/"))
        linux_home = os.path.join(work, "home")
        for home in (home_unix, linux_home):
            shutil.rmtree(os.path.join(home, ".ssh"), ignore_errors=True)
            os.makedirs(os.path.join(home, ".ssh"), exist_ok=True)

        # One folder of records for both systems, a record named like a device among them.
        records = os.path.join(work, "records")
        os.makedirs(os.path.join(records, "sub"))
        with open(os.path.join(records, "CON.json"), "w") as f:
            f.write('{"url":"https://a.example","label":"A","credentials":"ca"}')
        with open(os.path.join(records, "b.json"), "w") as f:
            f.write('{"url":"https://b.example","label":"B","credentials":"cb"}')
        keys = {"win": os.path.join(work, "keys-win"), "linux": os.path.join(work, "keys-linux")}
        for k in keys.values():
            os.makedirs(k)

        def requests(system):
            rec = winpath(records) if system == "win" else records
            key = winpath(keys[system]) if system == "win" else keys[system]
            return [
                ("GetCredentials", {"cmd": "GetCredentials", "url": "example", "directory": rec}),
                ("GetCredentials none", {"cmd": "GetCredentials", "url": "nowhere", "directory": rec}),
                ("ExportExternalKey", {"cmd": "ExportExternalKey", "directory": key, "key": "k1"}),
                ("ExportExternalKey again", {"cmd": "ExportExternalKey", "directory": key, "key": "k2"}),
                ("GetExternalKey", {"cmd": "GetExternalKey", "directory": key}),
                ("ExportExtensionKey", {"cmd": "ExportExtensionKey", "directory": key, "key": "e1"}),
                ("GenerateSSH", {"cmd": "GenerateSSH", "fileName": "id_vq", "Algorithm": "ed25519",
                                 "bits": "256", "passphrase": "pass phrase"}),
                ("GenerateSSH again", {"cmd": "GenerateSSH", "fileName": "id_vq", "Algorithm": "ed25519",
                                       "bits": "256", "passphrase": "pass phrase"}),
                ("GenerateSSH device name", {"cmd": "GenerateSSH", "fileName": "CON", "Algorithm": "ed25519",
                                             "bits": "256", "passphrase": "p"}),
                ("Unknown", {"cmd": "NoSuchCommand"}),
            ]

        def value(reply):
            return None if reply[1] is None else json.loads(reply[1])

        expected = {
            "GetCredentials": [{"url": "https://a.example", "label": "A", "credentials": "ca"},
                               {"url": "https://b.example", "label": "B", "credentials": "cb"}],
            "GetCredentials none": None,
            "ExportExternalKey": None,
            "ExportExternalKey again": {"value": "File already exists, skipping creation."},
            "GetExternalKey": {"value": "k1"},
            "ExportExtensionKey": None,
            "GenerateSSH again": {"value": "Private key file already exists, skipping creation."},
            # A device name is no file name on Windows: refused there.
            "GenerateSSH device name": {"value": "Failed to generate SSH key."},
        }
        win_replies = {}
        for name, request in requests("win"):
            win_replies[name] = run_win(request)
        for name, want in expected.items():
            if win_replies[name][0] != 0 or value(win_replies[name]) != want:
                failures.append(f"{name}: got {win_replies[name]!r}, want {want!r}")
        ssh_dir = profile + "/.ssh"
        got = win_replies["GenerateSSH"]
        if got[0] != 0 or value(got) != {"value": "Successid_vq->" + ssh_dir}:
            failures.append(f"GenerateSSH: got {got!r}")
        key_file = os.path.join(home_unix, ".ssh", "id_vq")
        key_text = open(key_file).read() if os.path.exists(key_file) else ""
        if "BEGIN OPENSSH PRIVATE KEY" not in key_text or not os.path.exists(key_file + ".pub"):
            failures.append("GenerateSSH: no key written through the stand-in ssh-keygen")
        if win_replies["Unknown"] != (1, None):
            failures.append(f"Unknown: got {win_replies['Unknown']!r}")

        # An empty input is not an error; a closed reader ends the engine.
        code, reply = run_win(None, b"")
        if (code, reply) != (0, None):
            failures.append(f"empty input: got {(code, reply)!r}")

        # A key folder that names a file: the check for an existing key
        # fails as on the other systems ("not a directory"), not as absent.
        p = subprocess.run([args.wine_run, args.engine],
                           input=frame({"cmd": "ExportExternalKey",
                                        "directory": winpath(os.path.join(records, "b.json")), "key": "k"}),
                           capture_output=True, env=env, timeout=120)
        err = p.stderr.decode(errors="replace")
        if (p.returncode != 1 or "Failed to check if file exists" not in err or "not a directory" not in err
                or "Error creating the file" in err):
            failures.append(f"key folder that is a file: exit {p.returncode}, stderr {err[-300:]!r}")

        # GetPaths lists the roots of fixed, removable and network drives: a
        # drive added to the prefix as a hard disk is listed, one added as an
        # optical drive is not. Wine reads its drives when its server starts.
        for letter, kind in (("m:", "hd"), ("n:", "cdrom")):
            link = os.path.join(prefix, "dosdevices", letter)
            if os.path.lexists(link):
                os.unlink(link)
            os.symlink(work, link)
            subprocess.run([args.wine_run, "reg", "add", "HKLM\\Software\\Wine\\Drives", "/v", letter,
                            "/d", kind, "/f"], capture_output=True, env=env, timeout=60)
        subprocess.run([args.wine_run, "--wineserver", "-k"], env=env, timeout=60)
        code, reply = run_win({"cmd": "GetPaths"})
        paths = value((code, reply))["path"] if reply else None
        if (code != 0 or not paths or "M:\\" not in paths or "C:\\" not in paths or "N:\\" in paths
                or paths[-1] != ""):
            failures.append(f"GetPaths: got {(code, reply)!r}")
        win_replies["GetPaths"] = (code, reply)

        if args.linux_engine:
            lenv = dict(os.environ, HOME=linux_home)
            diff = []
            for name, request in requests("linux"):
                if name == "GenerateSSH device name":
                    continue  # refused on Windows only, by design
                p = subprocess.run([args.linux_engine], input=frame(request), capture_output=True,
                                   env=lenv, timeout=120)
                linux = (p.returncode, unframe(p.stdout))
                win = win_replies[name]
                linux_n = (linux[0], None if linux[1] is None else
                           linux[1].replace(linux_home + "/.ssh", "<PATH>"))
                win_n = (win[0], None if win[1] is None else
                         win[1].replace(json.dumps(ssh_dir)[1:-1], "<PATH>"))
                mark = "same" if linux_n == win_n else "DIFFERENT"
                diff.append(f"{name}: {mark}\n  linux:   {linux!r}\n  windows: {win!r}")
                if linux_n != win_n:
                    failures.append(f"{name}: Linux {linux!r} but Windows {win!r}")
            p = subprocess.run([args.linux_engine], input=frame({"cmd": "GetPaths"}),
                               capture_output=True, env=lenv, timeout=120)
            diff.append(f"GetPaths (paths differ by design)\n  linux:   {(p.returncode, unframe(p.stdout))!r}\n"
                        f"  windows: {win_replies['GetPaths']!r}")
            print("\n".join(diff))
    finally:
        for letter in ("m:", "n:"):
            link = os.path.join(prefix, "dosdevices", letter)
            if os.path.lexists(link):
                os.unlink(link)
                subprocess.run([args.wine_run, "reg", "delete", "HKLM\\Software\\Wine\\Drives", "/v",
                                letter, "/f"], capture_output=True, env=env, timeout=60)
        shutil.rmtree(work, ignore_errors=True)
    # The server it restarted keeps its folder beside the prefix: none in the
    # temporary folder, which would outlive the run.
    st = os.stat(prefix)
    left = glob.glob(os.path.join(tempfile.gettempdir(), "wine-*", "server-%x-%x" % (st.st_dev, st.st_ino)))
    if left:
        failures.append(f"the wine server's folder is in the temporary folder: {left}")
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
