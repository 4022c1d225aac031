#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The temporary folder that a group of tests is given (their TMPDIR), as
CTest fixture steps around them:

  temporary_folder.py make FOLDER    an empty FOLDER, whatever was there before
  temporary_folder.py check FOLDER   fails, naming each entry with its owner,
                                     when the tests left anything in FOLDER;
                                     removes it either way
"""

import os
import pwd
import shutil
import sys


def owner(path):
    uid = os.lstat(path).st_uid
    try:
        return pwd.getpwuid(uid).pw_name
    except KeyError:
        return str(uid)


def main(argv):
    if len(argv) != 2 or argv[0] not in ("make", "check"):
        print(__doc__, file=sys.stderr)
        return 2
    action, folder = argv
    if action == "make":
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder, mode=0o700)
        return 0
    if not os.path.isdir(folder):
        print("FAIL: %s is missing: the tests removed their own temporary folder" % folder,
              file=sys.stderr)
        return 1
    left = sorted(os.listdir(folder))
    described = ["%s (%s)" % (name, owner(os.path.join(folder, name))) for name in left]
    shutil.rmtree(folder, ignore_errors=True)
    if left:
        print("FAIL: the tests left in their temporary folder %s: %s" % (folder, ", ".join(described)),
              file=sys.stderr)
        return 1
    print("the tests left their temporary folder empty")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
