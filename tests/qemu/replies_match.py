#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The cross-built engine under qemu-user answers as the machine's own does.

    replies_match.py --native ENGINE --emulator QEMU --engine ARM_ENGINE

Sends ExportExternalKey, GetExternalKey and GetCredentials (and the -V line)
to both engines, each in a folder of its own with the same credential
files, and compares replies, exit status and folder contents byte for byte.
Prints a unified diff of what differs; exits 0 when nothing does.
"""
import argparse
import difflib
import json
import os
import struct
import subprocess
import sys
import tempfile

FILES = {
    "shop.json": '{"url": "https://shop.example/login", "label": "Shop", "credentials": "alex:s3cret <&>"}',
    "mail.json": '{"url": "https://mail.example/", "label": "Mail", "credentials": "alex@mail.example:pw"}',
    "caf\u00e9.json": '{"url": "https://shop.example/caf\u00e9", "label": "Caf\u00e9 \u2603",'
                      ' "credentials": "k\\u00e9y\\n\\t\\"q\\""}',
}


def requests(folder):
    return [
        {"cmd": "ExportExternalKey", "directory": folder, "key": "k-2f9c1e" * 64},
        {"cmd": "GetExternalKey", "directory": folder},
        {"cmd": "GetCredentials", "url": "https://shop.example", "directory": folder},
        {"cmd": "GetCredentials", "url": "nothing", "directory": folder},
    ]


def run(command, body, folder):
    data = json.dumps(body, ensure_ascii=False).encode()
    done = subprocess.run(command, input=struct.pack("<I", len(data)) + data, capture_output=True,
                          timeout=60, cwd=folder)
    # Replies name the folder: made the same for both engines.
    return f"exit {done.returncode}\n".encode() + done.stdout.replace(folder.encode(), b"FOLDER")


def transcript(command):
    with tempfile.TemporaryDirectory() as folder:
        for name, text in FILES.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)
        out = [subprocess.run(command + ["-V"], capture_output=True, timeout=60).stdout]
        for body in requests(folder):
            out.append(run(command, body, folder))
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                out.append(name.encode() + b": " + f.read())
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--native", required=True)
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--engine", required=True)
    args = parser.parse_args()
    args.native, args.engine = os.path.abspath(args.native), os.path.abspath(args.engine)
    if not os.path.exists(args.native):
        print(f"SKIP: no native engine at {args.native} to compare with (scripts/test.sh builds one)")
        return 77
    want = transcript([args.native])
    got = transcript([args.emulator, args.engine])
    diff = list(difflib.unified_diff([b.decode("utf-8", "replace") for b in want],
                                     [b.decode("utf-8", "replace") for b in got],
                                     "native", "emulated", lineterm=""))
    print("\n".join(diff) if diff else f"{len(want)} replies and files: identical")
    return 1 if diff or want != got else 0


if __name__ == "__main__":
    sys.exit(main())
