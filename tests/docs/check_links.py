#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that the README and the documents in docs/ hold together.

  - every relative link names a file that exists, and a #section that is a
    heading of that file (as the Markdown renderer makes its anchors);
  - every document in docs/ is linked from the README, so that each one can
    be found from the front page.

  check_links.py SOURCE_DIR
"""
import glob
import os
import re
import sys

LINK = re.compile(r"\]\(([^)\s]+)\)")
FENCE = re.compile(r"^\s*```")


def prose(path):
    """The lines of a Markdown file outside code blocks."""
    lines, fenced = [], False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if FENCE.match(line):
                fenced = not fenced
            elif not fenced:
                lines.append(line.rstrip("\n"))
    return lines


def anchor(heading):
    """The anchor a heading gets: lower case, punctuation dropped, spaces as
    hyphens."""
    text = heading.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    return {anchor(l.lstrip("#")) for l in prose(path) if re.match(r"#{1,6} ", l)}


def main():
    source = os.path.abspath(sys.argv[1])
    readme = os.path.join(source, "README.md")
    documents = sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    problems = []
    linked = set()
    for doc in [readme] + documents:
        name = os.path.relpath(doc, source)
        for number, line in enumerate(prose(doc), 1):
            for target in LINK.findall(line):
                if re.match(r"[a-z]+:", target):
                    continue
                file, _, section = target.partition("#")
                path = os.path.normpath(os.path.join(os.path.dirname(doc), file)) if file else doc
                if not os.path.isfile(path):
                    problems.append("%s: a link to %s, which does not exist" % (name, target))
                    continue
                if section and section not in anchors(path):
                    problems.append("%s: a link to %s, which has no such section" % (name, target))
                if doc == readme:
                    linked.add(path)
    for doc in documents:
        if doc not in linked:
            problems.append("README.md links to no %s" % os.path.relpath(doc, source))
    for p in problems:
        print("FAIL: " + p)
    if problems:
        return 1
    print("%d documents: every link resolves, each document is linked from the README"
          % (len(documents) + 1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
