#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes cmake/engine_functions.order: the functions that the engine runs for
its common requests, in the order a typical request needs them, for lld to
place side by side (cmake/startup.cmake).

Each request is run once under callgrind, which names every function that
ran. callgrind's simulated processor lacks some instruction sets, so the C
library picks other variants of its string functions under it than on the
real machine: every variant of a string function that ran is listed too.

  bench/order_functions.py --engine build/release/vaultquill-engine [--out FILE]

Run it again after changes to the start-up path or the request path; a stale
list still links, the engine just touches more pages when it starts (the
benchmark's start-up figures show it).
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "..", "cmake", "engine_functions.order")

# The C library's string function variants, by the instruction set they use.
VARIANT = re.compile(r"^__([a-z0-9]+?)_(sse2|ssse3|sse4_1|sse4_2|sse42|avx2|avx512|avx|evex512|evex|erms)")


def frame(fields) -> bytes:
    body = json.dumps(fields, separators=(",", ":")).encode()
    return len(body).to_bytes(4, "little") + body


def ran(engine, argv, stdin_bytes, work):
    """The functions (symbol names) that one run of the engine executed."""
    out = os.path.join(work, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", "--compress-strings=no",
                    f"--callgrind-out-file={out}", engine] + argv,
                   input=stdin_bytes, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    names = []
    with open(out) as f:
        for line in f:
            if line.startswith(("fn=", "cfn=")):
                name = line.split("=", 1)[1].strip()
                if name and not name.startswith("0x") and not name.startswith("(below main)"):
                    names.append(name)
    return names


def faulting_functions(engine, stdin_bytes):
    """The functions whose first run took a page fault, in one run of the
    engine under perf (where perf is installed and allowed; else none)."""
    with tempfile.TemporaryDirectory(prefix="vq-order-perf-") as work:
        data = os.path.join(work, "perf.data")
        try:
            subprocess.run(["perf", "record", "-q", "-e", "page-faults", "-c", "1", "-o", data, engine],
                           input=stdin_bytes, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            script = subprocess.run(["perf", "script", "--no-demangle", "-i", data, "-F", "ip,sym"],
                                    capture_output=True, text=True, check=True).stdout
        except (OSError, subprocess.CalledProcessError):
            return []
    return [line.split()[1] for line in script.splitlines() if len(line.split()) == 2]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--engine", required=True, help="a statically linked release engine")
    ap.add_argument("--out", default=DEFAULT_OUT)
    args = ap.parse_args()
    engine = os.path.abspath(args.engine)

    with tempfile.TemporaryDirectory(prefix="vq-order-") as work:
        keys = os.path.join(work, "key")
        os.mkdir(keys)
        with open(os.path.join(keys, "ExternalKey.vqkf"), "w") as f:
            f.write("A" * 256)
        records = os.path.join(work, "records")
        os.mkdir(records)
        for i in range(3):
            with open(os.path.join(records, f"r{i}.json"), "w") as f:
                json.dump({"url": f"https://site{i}.example.org", "label": f"Account {i}", "credentials": "x"}, f)
        store = os.path.join(work, "store")
        os.mkdir(store)

        # The typical request first: its functions lead the list.
        runs = [
            ([], frame({"cmd": "GetExternalKey", "directory": keys})),
            (["-V"], b""),
            ([], frame({"cmd": "GetCredentials", "url": "https://site1.example.org", "directory": records})),
            ([], frame({"cmd": "ExportExternalKey", "directory": store, "key": "B" * 64})),
            ([], frame({"cmd": "GetPaths"})),
        ]
        # Names and aliases (one address, several names) of the engine's code.
        at, names_at = {}, {}
        for line in subprocess.run(["nm", engine], capture_output=True, text=True, check=True).stdout.splitlines():
            fields = line.split()
            if len(fields) == 3 and fields[1] in "tTwWiI":
                at[fields[2]] = fields[0]
                names_at.setdefault(fields[0], []).append(fields[2])
        variants = {}  # string function family -> every variant the engine has
        for name in sorted(at):
            if m := VARIANT.match(name):
                variants.setdefault(m.group(1), []).append(name)

        order, seen = [], set()

        def add(name):
            """name, then every variant of its string function family (or of an
            alias's), so that what the real processor picks sits beside it."""
            if name in seen:
                return
            seen.add(name)
            order.append(name)
            for alias in [name] + names_at.get(at.get(name), []):
                m = VARIANT.match(alias)
                family = m.group(1) if m else alias[:-len("_ifunc")] if alias.endswith("_ifunc") else None
                for variant in variants.get(family, []):
                    add(variant)

        for i, (argv, stdin_bytes) in enumerate(runs):
            for name in ran(engine, argv, stdin_bytes, work):
                add(name)
            if i == 0:
                # What callgrind cannot see: functions that only the real
                # processor's path runs. The page faults of one real typical
                # request name those that start a page.
                # Which pages fault moves with the load address: several runs.
                for name in [n for _ in range(5) for n in faulting_functions(engine, stdin_bytes)]:
                    if name in at:
                        add(name)

    with open(args.out, "w") as f:
        f.write("# Made by bench/order_functions.py: the functions that the engine's common\n"
                "# requests run, typical request first, for lld to place together.\n")
        for name in order:
            f.write(name + "\n")
    print(f"{len(order)} functions written to {os.path.relpath(args.out)}", file=sys.stderr)


if __name__ == "__main__":
    main()
