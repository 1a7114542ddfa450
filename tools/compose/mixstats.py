#!/usr/bin/env python3
"""Developer aid: the mix figures of the song, measured on real renders by xmrender.

    python3 tools/compose/mixstats.py build/xmrender [module.xm] [--json out.json]

Prints loudness, peak, clipping and DC of the whole song; RMS per section and per order;
the share of energy below 150 Hz; and the level of kick and snare against the rest of the
mix in the 50 ms after each of their hits. For the last, the module is rendered once with
only the drum's sample data and once with everything but it (the renders add up to the
full one), so that each part is measured alone."""

import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import compose   # noqa: E402
import music     # noqa: E402
import timeline  # noqa: E402
from measure import render, silenced  # noqa: E402

RATE = timeline.MIX_RATE
SECTIONS = [("intro", 0, 4), ("theme A", 4, 8), ("theme B", 8, 12), ("theme A again", 12, 16),
            ("breakdown", 16, 19), ("build", 19, 20), ("section C", 20, 24),
            ("theme B return", 24, 28), ("return", 28, 34), ("outro", 34, 38),
            ("ending", 38, 39)]
HIT_WINDOW = int(0.050 * RATE)
PEAK_AIM = -0.6      # dBFS: the middle of the range compose_check holds the peak in


def db(x):
    return 10 * math.log10(x) if x > 0 else -999.0


def energy(pcm, a, b):
    seg = pcm[2 * a:2 * b]
    return sum(v * v for v in seg)


def biquad_lowpass(x, fc):
    """Second-order Butterworth low-pass (bilinear transform)."""
    w = math.tan(math.pi * fc / RATE)
    k = 1.0 / (1.0 + math.sqrt(2.0) * w + w * w)
    b0 = w * w * k
    b1, b2 = 2 * b0, b0
    a1 = 2.0 * (w * w - 1.0) * k
    a2 = (1.0 - math.sqrt(2.0) * w + w * w) * k
    y, x1, x2, y1, y2 = [], 0.0, 0.0, 0.0, 0.0
    for v in x:
        o = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1, y2, y1 = x1, v, y1, o
        y.append(o)
    return y


def low_share(pcm, frames, fc=150.0):
    """Share of the energy below fc: a fourth-order low-pass on the mid signal."""
    mid = [(pcm[2 * i] + pcm[2 * i + 1]) * 0.5 for i in range(frames)]
    low = biquad_lowpass(biquad_lowpass(mid, fc), fc)
    total = sum(v * v for v in mid)
    return sum(v * v for v in low) / total if total else 0.0


def hit_frames(patterns, orders, ch):
    """Start frames of the rows where channel `ch` strikes a note."""
    hits = []
    for order, row, frame, _ in timeline.walk(patterns, orders, compose.DEFAULT_SPEED,
                                              compose.DEFAULT_TEMPO, music.CHANNELS):
        c = patterns[orders[order]].cells.get((row, ch))
        if c and 1 <= c[0] <= 96:
            hits.append(frame)
    return hits


def against_rest(xmrender, module, seconds, ins, hits, frames):
    """dB of instrument `ins` against everything else, summed over the windows after hits."""
    alone = render(xmrender, silenced(module, {ins}), seconds)
    rest = render(xmrender, silenced(module, set(range(1, 14)) - {ins}), seconds)
    e_a = e_r = 0.0
    for h in hits:
        b = min(h + HIT_WINDOW, frames)
        e_a += energy(alone, h, b)
        e_r += energy(rest, h, b)
    return db(e_a) - db(e_r)


def measure(xmrender, module_path, drums=True):
    with open(module_path, "rb") as f:
        module = f.read()
    data, patterns, orders, ins, _ = compose.compose()
    starts, end = timeline.order_starts(patterns, orders, compose.DEFAULT_SPEED,
                                        compose.DEFAULT_TEMPO, music.CHANNELS)
    seconds = int(end / RATE) + 2
    pcm = render(xmrender, module, seconds)
    frames = min(end, len(pcm) // 2)
    seg = pcm[:2 * frames]
    bounds = starts + [end]
    f = {"frames": frames}
    f["rms_db"] = db(energy(pcm, 0, frames) / (2 * frames) / 32768.0 ** 2)
    f["peak_db"] = 20 * math.log10(max(max(seg), -min(seg)) / 32768.0)
    f["at_limits"] = sum(1 for v in seg if v == 32767 or v == -32768)
    f["dc"] = max(abs(sum(pcm[c:2 * frames:2]) / frames / 32768.0) for c in (0, 1))
    f["sections"] = {}
    for name, a, b in SECTIONS:
        e = energy(pcm, bounds[a], bounds[b]) / (2 * (bounds[b] - bounds[a])) / 32768.0 ** 2
        f["sections"][name] = db(e)
    f["orders"] = [db(energy(pcm, bounds[i], bounds[i + 1]) / (2 * (bounds[i + 1] - bounds[i]))
                      / 32768.0 ** 2) for i in range(len(starts))]
    f["low_share"] = low_share(pcm, frames)
    if drums:
        f["kick_vs_rest_db"] = against_rest(xmrender, module, seconds, music.I_KICK,
                                            hit_frames(patterns, orders, music.CH_KICK), frames)
        f["snare_vs_rest_db"] = against_rest(xmrender, module, seconds, music.I_SNARE,
                                             hit_frames(patterns, orders, music.CH_SNARE), frames)
    return f


def main():
    args = sys.argv[1:]
    out_json = None
    if "--json" in args:
        i = args.index("--json")
        out_json = args[i + 1]
        del args[i:i + 2]
    if not args:
        sys.stderr.write("usage: mixstats.py XMRENDER [MODULE] [--json OUT]\n")
        return 2
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    module = args[1] if len(args) > 1 else os.path.join(root, "assets", "quillmere.xm")
    f = measure(args[0], module)
    print("rms %.2f dBFS  peak %.2f dBFS  at 16-bit limits %d  dc %.6f FS  below 150 Hz %.1f%%"
          % (f["rms_db"], f["peak_db"], f["at_limits"], f["dc"], 100 * f["low_share"]))
    # volumes cap at 64, so a MIX above 1 would also change the balance
    print("MIX for a peak of %.1f dBFS: %.3f (now %.3f)"
          % (PEAK_AIM, music.MIX * 10 ** ((PEAK_AIM - f["peak_db"]) / 20), music.MIX))
    print("kick vs rest at hits %.1f dB, snare vs rest at hits %.1f dB"
          % (f["kick_vs_rest_db"], f["snare_vs_rest_db"]))
    for name, v in f["sections"].items():
        print("  %-16s rms %6.1f dBFS" % (name, v))
    print("  orders: " + " ".join("%d:%.1f" % (i, v) for i, v in enumerate(f["orders"])))
    if out_json:
        with open(out_json, "w") as fh:
            json.dump(f, fh, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
