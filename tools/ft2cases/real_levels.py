#!/usr/bin/env python3
"""How closely each player's render follows openmpt123's on real music: the share of short windows
whose level differs by more than 3 dB after lining the two renders up.

  real_levels.py [--xmrender PATH] [--seconds S] MODULE.xm ...

Renders each module with our FT2 set, our exact set and xmp (all linear interpolation, 44,100 Hz),
and with openmpt123 as the reference. Levels are RMS over 50 ms windows of the mono sum; windows
where both renders are below -50 dBFS are left out (silence says nothing); the two level curves are
lined up by the lag (within 0.5 s) that best matches them, and the whole render's level difference
(the median) is taken out, so that a player that is louder throughout counts as the same. Prints a table and the mean per player.
Python 3 standard library only."""
import argparse
import math
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scoreboard  # noqa: E402  (the players' render calls)

WINDOW = 2205          # 50 ms
SILENT_DB = -50.0
LIMIT_DB = 3.0
MAX_LAG = 10           # windows: 0.5 s


def levels(left, right):
    out = []
    for start in range(0, len(left) - WINDOW + 1, WINDOW):
        total = 0.0
        for i in range(start, start + WINDOW):
            m = (left[i] + right[i]) * 0.5
            total += m * m
        rms = math.sqrt(total / WINDOW) / 32768.0
        out.append(20.0 * math.log10(rms) if rms > 0 else -120.0)
    return out


def departure(ours, reference):
    """The share of compared windows more than LIMIT_DB apart, at the best lag and with the whole
    render's level difference (the median over the windows) taken out: a player that is simply
    louder throughout (a pan law, a mixing level) plays no differently."""
    best = None
    for lag in range(-MAX_LAG, MAX_LAG + 1):
        pairs = []
        for k, ref in enumerate(reference):
            j = k + lag
            if 0 <= j < len(ours) and not (ref < SILENT_DB and ours[j] < SILENT_DB):
                pairs.append(ours[j] - ref)
        if not pairs:
            continue
        offset = sorted(pairs)[len(pairs) // 2]
        share = sum(abs(d - offset) > LIMIT_DB for d in pairs) / len(pairs)
        if best is None or share < best:
            best = share
    return best if best is not None else 1.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--xmrender", default="build/xmrender")
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("modules", nargs="+")
    args = parser.parse_args()
    players = [("FT2 set", {"name": "xmrender", "path": args.xmrender}, ["--compat", "ft2"]),
               ("exact set", {"name": "xmrender", "path": args.xmrender}, ["--compat", "exact"]),
               ("xmp", {"name": "xmp"}, [])]
    reference_player = {"name": "openmpt123"}
    totals = {name: [] for name, _, _ in players}
    print("| module | " + " | ".join(name for name, _, _ in players) + " |")
    print("|---|" + "---|" * len(players))
    with tempfile.TemporaryDirectory() as scratch:
        for module in args.modules:
            try:
                reference = levels(*scoreboard.render(reference_player, module, args.seconds, [], scratch))
                row = []
                for name, player, options in players:
                    share = departure(levels(*scoreboard.render(player, module, args.seconds, options, scratch)), reference)
                    totals[name].append(share)
                    row.append("%.1f %%" % (100 * share))
            except scoreboard.PlayerError as error:
                print("real_levels: %s: %s" % (module, error), file=sys.stderr)
                continue
            print("| %s | %s |" % (os.path.basename(module), " | ".join(row)))
    print("| **mean** | " + " | ".join("**%.1f %%**" % (100 * sum(v) / len(v)) if v else "-"
                                     for v in totals.values()) + " |")


if __name__ == "__main__":
    main()
