# SPDX-License-Identifier: MIT
# A minimal Python host doing the same I/O as floor_host.c: read the frame,
# read the file named on the command line, write the reply frame.
import sys


def main():
    stdin = sys.stdin.buffer
    n = int.from_bytes(stdin.read(4), "little")
    stdin.read(n)
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    reply = b'{\n  "value": "' + data + b'"\n}'
    out = sys.stdout.buffer
    out.write(len(reply).to_bytes(4, "little"))
    out.write(reply)
    out.flush()


main()
