#!/usr/bin/env python3
"""Draws the peers benchmark table (tools/bench/peers.sh) as a bar chart: speed in times real time
for each module, ours beside xmp and openmpt123, with the ratio to xmp over each group.
Usage: tools/bench/chart.py [TABLE.tsv] [OUT.png]   (default docs/peers.tsv, docs/peers.png)
Needs matplotlib (Debian: python3-matplotlib; run with /usr/bin/python3)."""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

table = sys.argv[1] if len(sys.argv) > 1 else "docs/peers.tsv"
out = sys.argv[2] if len(sys.argv) > 2 else "docs/peers.png"

rows = []
with open(table) as f:
    header = f.readline().rstrip("\n").split("\t")
    for line in f:
        if line.startswith("#") or not line.strip():
            continue
        rows.append(dict(zip(header, line.rstrip("\n").split("\t"))))
if not rows:
    sys.exit("chart.py: %s holds no modules" % table)

names = ["%s\n%s ch, %s" % (r["module"], r["channels"], r["scale"]) for r in rows]
series = [("xmrender (ours)", "ours_x_realtime", "#2b7bb9"),
          ("xmp -i linear", "xmp_x_realtime", "#f0a030"),
          ("openmpt123 --filter 2", "openmpt_x_realtime", "#8a8a8a")]
width = 0.27
fig, ax = plt.subplots(figsize=(12, 5.5))
for k, (label, key, colour) in enumerate(series):
    xs = [i + (k - 1) * width for i in range(len(rows))]
    ax.bar(xs, [float(r[key]) for r in rows], width, label=label, color=colour)
for i, r in enumerate(rows):
    top = max(float(r[key]) for _, key, _ in series)
    ax.text(i, top * 1.02, "%.1fx xmp" % float(r["ratio_xmp"]), ha="center", va="bottom", fontsize=8)
ax.set_xticks(range(len(rows)))
ax.set_xticklabels(names, fontsize=8)
ax.set_ylabel("render speed, times real time (CPU time, 44.1 kHz 16-bit stereo)")
ax.set_title("Rendering 120 s of each module: median of paired runs (higher is faster)")
ax.legend()
ax.grid(axis="y", alpha=0.3)
fig.tight_layout()
fig.savefig(out, dpi=100)
print("chart.py: wrote %s" % out)
