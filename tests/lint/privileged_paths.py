#!/usr/bin/env python3
"""Fails when code that may run as root acts on the file system or starts a
program by path instead of through the one API made for it.

vaultquillctl (src/ctl) and the engine's -i and -u (src/main.cc,
src/manifest*.cc) may run as root, or elevated on Windows. There, what they
read, list, write, remove or run must go through:
  - ctl/privileged_io.h: reads, listings, PATH lookups, scratch folders
    (as root: only what passed root's check, read through the descriptor
    that was checked);
  - os::holdFolder and the *At calls on the folder it holds, for writing and
    removing (os/fs.h, os/replaceable.h);
  - os::openNotReplaceable / os::readCheckedFile and ctl/root_trust.h, for
    what root checks and then uses;
  - os::runHost, the one way to start a program, which in the privileged
    context (os/privileged.h) runs only absolute, checked paths with a fixed
    environment.
Anything else here (a read by path, a listing by path, a program looked up
or started another way, a change to the environment children inherit, a
removal or write by path) is a finding, with its file and line.

Only the API's own files may use the calls below. Comments and string
literals are left out before matching, so that a message or a comment that
names a call is not a finding.

    privileged_paths.py SOURCE_DIR
"""

import pathlib
import re
import sys

# The files in which code may run as root.
SCOPE = ["src/ctl/*.cc", "src/main.cc", "src/manifest.cc", "src/manifest_layout.cc"]

# The API's own files: the calls below are theirs to make.
API_FILES = {
    "src/ctl/privileged_io.cc",
    "src/ctl/privileged_io_posix.cc",
    "src/ctl/privileged_io_windows.cc",
    "src/ctl/root_trust.cc",
    "src/ctl/root_trust_posix.cc",
    "src/ctl/root_trust_windows.cc",
}

# What each pattern stands for, and the pattern. A call of the os layer by
# path is named with its namespace; a system call with or without "::".
FORBIDDEN = [
    ("reads by path", r"\bos::readWholeFile\s*\("),
    ("reads through a link another user may have placed", r"\bos::readWholeFileAt\s*\("),
    ("opens a folder by path", r"\bos::openFolder\s*\("),
    ("opens by path", r"\bstd::(?:i|o)?fstream\b|\bf?open(?:at)?\s*\(|\bCreateFileW?\s*\("),
    ("lists by path", r"\bos::listDir\s*\(|\bopendir\s*\(|directory_iterator|\bFindFirstFileW?\s*\("),
    ("runs or looks up a program outside os::runHost",
     r"\bos::runChild\s*\(|\bos::lookPath\s*\(|\bfork\s*\(|\bexec(?:l|v)p?e?\s*\(|\bfexecve\s*\("
     r"|\bposix_spawnp?\s*\(|\bsystem\s*\(|\bpopen\s*\(|\bCreateProcess\w*\s*\(|\bShellExecute\w*\s*\("),
    ("changes the environment programs inherit",
     r"\bsetenv\s*\(|\bunsetenv\s*\(|\bputenv\s*\(|\bclearenv\s*\(|\benviron\b"
     r"|\bSetEnvironmentVariable\w*\s*\("),
    ("removes by path",
     r"\bos::removePath\s*\(|\bos::removeEmptyFolder\s*\(|(?<![\w.])(?:::)?(?:unlink|rmdir|remove)\s*\("
     r"|\bDeleteFileW?\s*\(|\bRemoveDirectoryW?\s*\("),
    ("writes by path",
     r"\bos::writeWholeFile\s*\(|\bos::replaceFile\s*\(|\bos::createExclusive\s*\(|\bos::mkdirAll\s*\("
     r"|\bos::makeTempFolder\s*\(|\bstd::filesystem::|(?<![\w.])(?:::)?rename\s*\(|\bMoveFileEx?W?\s*\("),
]


def code_only(text):
    """text with comments and the contents of string and character literals
    blanked out (line breaks kept, so that line numbers stay)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("\n" * text.count("\n", i, end))
            i = end
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not text[i - 1].isalnum()):
            open_end = text.find("(", i + 2)
            delim = text[i + 2:open_end]
            close = text.find(")" + delim + '"', open_end)
            end = n if close < 0 else close + len(delim) + 2
            out.append('""' + "\n" * text.count("\n", i, end))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def findings(root):
    found = []
    files = sorted({p for pattern in SCOPE for p in root.glob(pattern)})
    for path in files:
        rel = path.relative_to(root).as_posix()
        if rel.endswith("_test.cc") or rel in API_FILES:
            continue
        lines = code_only(path.read_text(encoding="utf-8")).split("\n")
        for number, line in enumerate(lines, 1):
            for what, pattern in FORBIDDEN:
                if re.search(pattern, line):
                    found.append(f"{rel}:{number}: {what}: {line.strip()}")
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1])
    found = findings(root)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} place(s) act by path where root may run; use ctl/privileged_io.h, "
              "a held folder's *At calls or os::runHost (see this script's notes)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
