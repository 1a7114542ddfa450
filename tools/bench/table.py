#!/usr/bin/env python3
"""Prints the peers benchmark table (tools/bench/peers.sh) as Markdown, optionally beside a table
measured before a change. Usage: tools/bench/table.py AFTER.tsv [BEFORE.tsv]"""
import sys


def read(path):
    rows, extra = [], {}
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            if line.startswith("#"):
                fields = line[1:].strip().split("\t")
                extra[fields[0]] = fields[1:]
            elif line.strip():
                rows.append(dict(zip(header, line.rstrip("\n").split("\t"))))
    return rows, extra


after, extra = read(sys.argv[1])
before = {r["module"]: r for r in read(sys.argv[2])[0]} if len(sys.argv) > 2 else {}
cols = ["module", "ch", "scale"]
if before:
    cols += ["before ×RT", "before ÷xmp"]
cols += ["ours ×RT", "xmp ×RT", "openmpt ×RT", "÷xmp", "÷openmpt", "÷xmp wall", "RSS ours", "RSS xmp", "RSS openmpt"]
print("| " + " | ".join(cols) + " |")
print("|" + "|".join("---" for _ in cols) + "|")
for r in after:
    cells = [r["module"], r["channels"], r["scale"]]
    if before:
        b = before.get(r["module"])
        cells += [b["ours_x_realtime"], b["ratio_xmp"] + "×"] if b else ["", ""]
    cells += [r["ours_x_realtime"], r["xmp_x_realtime"], r["openmpt_x_realtime"], r["ratio_xmp"] + "×",
              r["ratio_openmpt"] + "×", r["ratio_xmp_wall"] + "×", r["rss_ours_kib"] + " KiB",
              r["rss_xmp_kib"] + " KiB", r["rss_openmpt_kib"] + " KiB"]
    print("| " + " | ".join(cells) + " |")
for key, values in extra.items():
    print("\n%s: %s" % (key, " ".join(values)))
