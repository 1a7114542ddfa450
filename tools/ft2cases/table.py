#!/usr/bin/env python3
"""Prints the Fasttracker 2 cases' table for docs/compatibility.md from scoreboard runs:
  table.py EXACT.json FT2.json OPENMPT.json XMP.json
(each written by scoreboard.py --json). One row a case: what it tests, how it is judged, and
each run's result with its figure."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cases import CASES  # noqa: E402


def cell(run, name):
    result = run["cases"].get(name)
    if result is None:
        return "–"
    return ("pass" if result["pass"] else "**fail**") + " (" + result["figure"] + ")"


runs = [json.load(open(path)) for path in sys.argv[1:]]
heads = ["our exact set", "our FT2 set", "openmpt123", "xmp"][:len(runs)]
print("| case | what it tests | judged by | " + " | ".join(heads) + " |")
print("|---|---|---|" + "---|" * len(runs))
for name in sorted(CASES, key=str.lower):
    case = CASES[name]
    label = name + (" (extra)" if case.get("extra") else "")
    print("| %s | %s | %s | %s |" % (label, case["what"], case["kind"], " | ".join(cell(r, name) for r in runs)))
print("| **cases passed (of the wiki's 67)** | | | " + " | ".join("**%d**" % r["passed"] for r in runs) + " |")
