#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs every request/reply example of docs/protocol.md against the engine.

The document's fenced blocks are read in order:
  ```json file=PATH    a file the following examples find (written here)
  ```json request      one request body, framed and sent to a fresh engine
  ```json reply        the exact reply body that must come back (status 0)
  ```text outcome      "no reply, exit status N": nothing on stdout, status N
Paths under /home/alex are moved into a temporary folder, which is also HOME.
`find` and `ssh-keygen` are the test fakes; the fake `find` prints the
folders the GetPaths example shows. Exit status 0 when every example held.
"""

import os
import re
import struct
import subprocess
import sys
import tempfile

BLOCK = re.compile(r"^```(\w+)(?: ([^\n]*))?\n(.*?)\n```$", re.M | re.S)
VOLUMES = "/Volumes\n/Volumes/Backup\n/Volumes/USB stick\n"


def main():
    engine, doc, fakes = (os.path.abspath(p) for p in sys.argv[1:4])
    text = open(doc, encoding="utf-8").read()
    failures = 0
    examples = 0
    with tempfile.TemporaryDirectory() as tmp:
        home = tmp + "/home/alex"
        os.makedirs(home)
        record = tmp + "/record"
        os.makedirs(record)
        with open(tmp + "/volumes", "w") as f:
            f.write(VOLUMES)
        env = dict(os.environ, HOME=home, PATH=fakes + ":" + os.environ.get("PATH", ""),
                   FAKE_RECORD=record, FAKE_STDOUT=tmp + "/volumes")
        moved = lambda s: s.replace("/home/alex", home)
        request = None
        for lang, info, body in BLOCK.findall(text):
            info = (info or "").strip()
            if info.startswith("file="):
                path = moved(info[len("file="):])
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(body)
            elif info == "request":
                request = moved(body).encode("utf-8")
            elif info in ("reply", "outcome"):
                if request is None:
                    print("FAIL: a reply block without a request before it")
                    failures += 1
                    continue
                examples += 1
                frame = struct.pack("<I", len(request)) + request
                run = subprocess.run([engine], input=frame, capture_output=True, env=env,
                                     cwd=tmp, timeout=20)
                got_body = None
                if len(run.stdout) >= 4:
                    n = struct.unpack("<I", run.stdout[:4])[0]
                    if len(run.stdout) == 4 + n:
                        got_body = run.stdout[4:].decode("utf-8")
                if info == "reply":
                    want = moved(body)
                    ok = run.returncode == 0 and got_body == want
                else:
                    m = re.fullmatch(r"no reply, exit status (\d+)", body.strip())
                    want = body.strip()
                    ok = m is not None and run.stdout == b"" and run.returncode == int(m.group(1))
                if not ok:
                    failures += 1
                    print("FAIL: request", request.decode())
                    print("  want:", want)
                    print("  got: status", run.returncode, "reply", repr(got_body or run.stdout))
                    print("  log:", run.stderr.decode(errors="replace").strip())
                request = None
    print(f"{examples} examples, {failures} failed")
    return 1 if failures or examples == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
