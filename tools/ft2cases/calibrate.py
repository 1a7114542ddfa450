#!/usr/bin/env python3
"""Sets the verdict's two figures (share of differing ticks, longest run) once for every case:
the settings under which openmpt123's verdicts agree most with the wiki's marks of which cases
OpenMPT passes (WIKI.txt beside the cases: "passes this test since revision ..." or "currently
fails this test").

  calibrate.py OPENMPT.json [--cases DIR]
  calibrate.py RUN.json --rejudge OUT.json   (a run's verdicts again under SHARE and RUN as set
                                              now, from its ticks: the measures do not change)

OPENMPT.json is scoreboard.py --player openmpt123 --json; its cases judged by ear carry their
ticks (judge.Comparison.marks), so every setting is judged again from the same measures. The
other kinds keep their verdicts. Prints the agreement for each setting, then the chosen one's
disagreements."""
import argparse
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import judge  # noqa: E402
from cases import CASES  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SHARES = [0.02, 0.04, 0.06, 0.08, 0.10, 0.12, 0.15, 0.20, 0.25, 0.30]
RUNS = [1, 2, 3, 4, 5, 6, 8, 10, 15]


def wiki_marks(path):
    """{case: True when the wiki says OpenMPT passes it, False when it fails}."""
    marks, current = {}, None
    for line in open(path, encoding="utf-8", errors="replace"):
        named = re.search(r"^\s*([\w+\-]+\.xm)\s*$", line)
        if named:
            current = named.group(1)
        elif current and "Current status" in line:
            marks[current] = "currently fails" not in line
            current = None
    return marks


def verdict(marks, share, run):
    sounding = marks.replace("-", "")
    if not sounding:
        return True
    differs = sounding.count("x") / len(sounding)
    longest = max((len(r) for r in re.split(r"[^x]+", marks.replace("-", "")) if r), default=0)
    return differs <= share and longest <= run


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("run")
    parser.add_argument("--cases", default=os.path.join(ROOT, "..", "shared", "ft2-cases"))
    parser.add_argument("--rejudge", metavar="OUT")
    args = parser.parse_args()
    if args.rejudge:
        whole = json.load(open(args.run))
        for result in whole["cases"].values():
            if result.get("ticks"):
                result["pass"] = verdict(result["ticks"], judge.SHARE, judge.RUN)
        whole["passed"] = sum(r["pass"] for r in whole["cases"].values() if not r["extra"])
        json.dump(whole, open(args.rejudge, "w"), indent=1, sort_keys=True)
        print("%s: %d of %d pass" % (args.rejudge, whole["passed"], whole["total"]))
        return
    run = json.load(open(args.run))["cases"]
    wiki = wiki_marks(os.path.join(args.cases, "WIKI.txt"))
    names = [n for n in run if not run[n]["extra"] and n in wiki]
    missing = [n for n in CASES if not CASES[n].get("extra") and n not in wiki]
    if missing:
        print("no wiki mark for: %s" % " ".join(missing))

    def agreement(share, longest):
        out = []
        for n in names:
            ticks = run[n].get("ticks")
            ok = verdict(ticks, share, longest) if ticks else run[n]["pass"]
            out.append((n, ok))
        return out

    print("share " + " ".join("run%-3d" % r for r in RUNS))
    for share in SHARES:
        print("%4.0f%% " % (100 * share) + " ".join(
            "%-6d" % sum(ok == wiki[n] for n, ok in agreement(share, r)) for r in RUNS))
    print("of %d cases; the judge uses %.0f%% and %d:" % (len(names), 100 * judge.SHARE, judge.RUN))
    for n, ok in sorted(agreement(judge.SHARE, judge.RUN), key=lambda p: p[0].lower()):
        if ok != wiki[n]:
            print("  %-28s wiki %-4s here %-4s %s" % (n, "pass" if wiki[n] else "fail",
                                                     "pass" if ok else "fail", run[n]["figure"]))


if __name__ == "__main__":
    main()
