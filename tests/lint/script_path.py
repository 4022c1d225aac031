#!/usr/bin/env python3
"""Fails when a script that may run as root can start a program found
through the caller's PATH: a shebang that looks its shell up in PATH
(/usr/bin/env NAME), or any command before the script has set its own PATH.
Only comments and blank lines may come before the PATH assignment.

  script_path.py SOURCE_DIR
"""

import glob
import os
import re
import sys

PATH_LINE = re.compile(r"^PATH=/[^$`\s]*(\s|$)")


def problems_of(path, text):
    lines = text.splitlines()
    found = []
    body = lines
    if lines and lines[0].startswith("#!"):
        shebang = lines[0][2:].split()
        if not shebang or not shebang[0].startswith("/") or os.path.basename(shebang[0]) == "env":
            found.append("%s:1: the shell is looked up in PATH (%s)" % (path, lines[0]))
        body = lines[1:]
    for number, line in enumerate(body, start=len(lines) - len(body) + 1):
        stripped = line.strip()
        if not stripped or stripped.startswith("#"):
            continue
        if not PATH_LINE.match(stripped):
            found.append("%s:%d: runs %r before it sets its own PATH" % (path, number, stripped))
        break
    else:
        found.append("%s: never sets its own PATH" % path)
    return found


def main():
    source = sys.argv[1]
    scripts = sorted(glob.glob(os.path.join(source, "scripts", "*.sh")) +
                     glob.glob(os.path.join(source, "scripts", "lib", "*")) +
                     [os.path.join(source, "packaging", n) for n in ("postinst", "prerm")])
    problems = []
    for script in scripts:
        with open(script) as f:
            problems += problems_of(os.path.relpath(script, source), f.read())
    if problems:
        print("\n".join(problems))
        sys.exit(1)
    print("%d scripts set their own PATH before running anything" % len(scripts))


if __name__ == "__main__":
    main()
