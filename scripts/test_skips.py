#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Sums up the tests that did not run, from CTest's JUnit reports.

  test_skips.py STAGE=REPORT...

A GoogleTest skip gives its reason on the line after "<file>:<line>: Skipped",
a script (exit status 77) on a line "SKIP: <reason>". Tests that skipped
because they need root ("needs root", or "needs root or user namespaces" where
the kernel gives a normal user no user namespace) are counted per stage; any
other skip is listed with its reason. Prints nothing when every test ran.

  test_skips.py --failed REPORT

prints, in a few words, which tests of the report failed (for the summary
line of a failed stage).
"""

import os
import sys
import xml.etree.ElementTree as ET

NEEDS_ROOT = "needs root"


def reason_of(output):
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Skipped") and i + 1 < len(lines):
            return lines[i + 1].strip()
        if line.startswith("SKIP: "):
            return line[len("SKIP: "):].strip()
    return "(no reason given)"


def skipped(report):
    """(name, reason) for each test of the report that was skipped."""
    try:
        root = ET.parse(report).getroot()
    except (OSError, ET.ParseError):
        return []
    out = []
    for case in root.iter("testcase"):
        if case.find("skipped") is None or case.get("status") == "disabled":
            continue
        output = case.findtext("system-out") or ""
        out.append((case.get("name", "?"), reason_of(output)))
    return out


def failed(report, shown=3):
    """"N tests failed: A, B, C and M more", from the report."""
    try:
        root = ET.parse(report).getroot()
    except (OSError, ET.ParseError):
        return "tests failed (no report)"
    names = [case.get("name", "?") for case in root.iter("testcase")
             if case.get("status") == "fail" or case.find("failure") is not None
             or case.find("error") is not None]
    if not names:
        return "ctest failed, no test reported as failed"
    listed = ", ".join(names[:shown])
    if len(names) > shown:
        listed += " and %d more" % (len(names) - shown)
    return "%d test%s failed: %s" % (len(names), "" if len(names) == 1 else "s", listed)


def main(args):
    if args[:1] == ["--failed"] and len(args) == 2:
        print(failed(args[1]))
        return
    root_counts, others = [], []
    for arg in args:
        stage, _, report = arg.partition("=")
        if not os.path.exists(report):
            continue
        found = skipped(report)
        n = sum(1 for _, reason in found if reason.startswith(NEEDS_ROOT))
        if n:
            root_counts.append((stage, n))
        others += [(stage, name, reason) for name, reason in found
                   if not reason.startswith(NEEDS_ROOT)]
    if root_counts:
        total = sum(n for _, n in root_counts)
        per_stage = ", ".join("%s %d" % (stage, n) for stage, n in root_counts)
        print("skipped: %d test%s that need%s root (%s); running the test command as root "
              "includes them" % (total, "" if total == 1 else "s", "s" if total == 1 else "",
                                 per_stage))
    if others:
        print("skipped for other reasons: %d" % len(others))
        for stage, name, reason in others:
            print("  %-8s %s: %s" % (stage, name, reason))


if __name__ == "__main__":
    main(sys.argv[1:])
