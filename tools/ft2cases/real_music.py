#!/usr/bin/env python3
"""How closely our two behaviour sets and xmp follow openmpt123 on real music, one pass of each
module, judged by ear's measures: level and pitch in 50 ms windows of the mono mix.

  real_music.py [--xmrender PATH] [--seconds S] [--json OUT] MODULE ...
  real_music.py --self-test [--xmrender PATH] [--seconds S] MODULE ...

Each module is rendered once through (no repeat) by every player at 44,100 Hz with linear
interpolation, and cut at --seconds (default 300) where a song is longer. The renders are lined up
by ONE lag for the whole module (within 0.5 s, from the level curves of the first 30 s) and one
gain (the median level difference over the windows where both sound), so that a player that is
louder throughout or starts a little later plays no differently. A window departs when its level
is more than 1 dB from openmpt123's, or, where both windows have a clear pitch, its pitch more than
5 cents from it: the behaviour cases' judge, on the mix.
Windows where both renders are under -50 dBFS say nothing and are left out; so is the end past
the shorter render. A module departs audibly when more than 1 % of its windows depart.

--self-test proves the measure can fail: our FT2 set's render of each module is compared with
itself (nothing may depart) and with the same render spoiled three ways, each of which must
depart audibly: the module detuned by 12.5 cents (every finetune +16), the render a tick late from
its middle on (the tick before repeated), and the render 2 dB quieter from its middle on. A module
without windows of clear pitch cannot show the detune and says so. Exit status 1 when a spoiled
render passes as alike.
"""
import argparse
import json
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "hear"))
import hear  # noqa: E402
import judge  # noqa: E402  (WAV writing)
import scoreboard  # noqa: E402  (the players' render calls and WAV reading)
import xm_edit  # noqa: E402  (the detuned module)

WINDOW = 2205            # 50 ms
SILENT_DB = -50.0
LEVEL_DB = 1.0
PITCH_CENTS = 5.0
CLEAR = 0.9              # clarity above which a window's pitch counts
MAX_LAG = 10             # windows: 0.5 s
ALIGN_WINDOWS = 600      # the first 30 s line the renders up
AUDIBLE_SHARE = 0.01


def render_one_pass(player, module, seconds, options, out):
    if os.path.exists(out):
        os.remove(out)
    if player["name"] == "xmrender":
        scoreboard.run([player["path"], "--repeat", "0", "--end", "%.3f" % seconds] + options
                       + ["-o", out, module])
    elif player["name"] == "openmpt123":
        scoreboard.run(["openmpt123", "-q", "--batch", "--samplerate", "44100", "--no-float",
                        "--filter", "2", "--dither", "0", "--ctl", "play.at_end=stop",
                        "--end-time", str(seconds), "--force", "-o", out, module])
    else:
        scoreboard.run(["xmp", "--nocmd", "--norc", "-f", "44100", "-i", "linear", "-P", "100",
                        "-t", str(int(seconds)), "-d", "wav", "-o", out, module])
    return hear.analyse(out, channel="mix", window=WINDOW, hop=WINDOW)


def lag_between(ours, reference):
    """The window lag (ours[k + lag] ~ reference[k]) that best matches the two level curves, each
    lag scored after taking out its median level difference."""
    best = None
    n = min(len(reference), ALIGN_WINDOWS)
    for lag in range(-MAX_LAG, MAX_LAG + 1):
        diffs = sorted(max(ours[k + lag][1], -80.0) - max(reference[k][1], -80.0)
                       for k in range(n) if 0 <= k + lag < len(ours))
        if len(diffs) < n // 2 or not diffs:
            continue
        # Scored after the lag's own gain: players mix at different levels.
        gain = diffs[len(diffs) // 2]
        score = sum(abs(d - gain) for d in diffs) / len(diffs)
        if best is None or score < best[0] - 1e-9:
            best = (score, lag)
    return 0 if best is None else best[1]


def departure(ours, reference):
    """(share of compared windows departing, windows compared, median |level difference| of the
    departing windows in dB)."""
    lag = lag_between(ours, reference)
    pairs = [(reference[k], ours[k + lag]) for k in range(len(reference))
             if 0 <= k + lag < len(ours)
             and not (reference[k][1] < SILENT_DB and ours[k + lag][1] < SILENT_DB)]
    if not pairs:
        return 0.0, 0, 0.0
    gaps = sorted(o[1] - r[1] for r, o in pairs)
    gain = gaps[len(gaps) // 2]
    departing = []
    for r, o in pairs:
        level_gap = abs(max(o[1], -80.0) - gain - max(r[1], -80.0))
        pitch_gap = 0.0
        if r[2] > 0 and o[2] > 0 and r[3] >= CLEAR and o[3] >= CLEAR:
            pitch_gap = abs(1200.0 * math.log2(o[2] / r[2]))
        if level_gap > LEVEL_DB or pitch_gap > PITCH_CENTS:
            departing.append(level_gap)
    departing.sort()
    far = departing[len(departing) // 2] if departing else 0.0
    return len(departing) / len(pairs), len(pairs), far


def clear_windows(windows):
    return sum(1 for w in windows if w[2] > 0 and w[3] >= CLEAR)


def self_test(xmrender, modules, seconds):
    """0 when every spoiled render departs and the render alone does not; 1 otherwise."""
    ft2 = {"name": "xmrender", "path": xmrender}
    options = ["--compat", "ft2"]
    failed = []
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "render.wav")
        for module in modules:
            name = os.path.basename(module)
            ours = render_one_pass(ft2, module, seconds, options, out)
            left, right = scoreboard.read_wav(out)
            info = scoreboard.run([xmrender, "--info"] + options + [module])
            tempo = next(int(line.split(":", 1)[1]) for line in info.splitlines()
                         if line.startswith("tempo:"))
            tick = int(2.5 * 44100 / tempo)
            middle = len(left) // 2
            spoiled = {}
            late = os.path.join(scratch, "late.wav")
            judge.write_wav(late, left[:middle] + left[middle - tick:len(left) - tick],
                            right[:middle] + right[middle - tick:len(right) - tick])
            spoiled["a tick late"] = hear.analyse(late, channel="mix", window=WINDOW, hop=WINDOW)
            quiet = os.path.join(scratch, "quiet.wav")
            scale = 10 ** (-2.0 / 20)
            judge.write_wav(quiet, left[:middle] + [v * scale for v in left[middle:]],
                            right[:middle] + [v * scale for v in right[middle:]])
            spoiled["2 dB quieter"] = hear.analyse(quiet, channel="mix", window=WINDOW, hop=WINDOW)
            detuned = os.path.join(scratch, "detuned.xm")
            with open(module, "rb") as f:
                data = f.read()
            with open(detuned, "wb") as f:
                f.write(xm_edit.detuned(data))
            if clear_windows(ours) >= 20:
                spoiled["detuned"] = render_one_pass(ft2, detuned, seconds, options, out)
            else:
                print("%s: detuned: not applicable (%d windows of clear pitch)" % (name, clear_windows(ours)))
            share, _, _ = departure(ours, ours)
            verdict = "alike" if share <= AUDIBLE_SHARE else "DEPARTS"
            print("%s: itself: %.1f %% depart (%s)" % (name, 100 * share, verdict))
            if share > AUDIBLE_SHARE:
                failed.append(name + " itself")
            for label, windows in spoiled.items():
                share, _, _ = departure(windows, ours)
                caught = share > AUDIBLE_SHARE
                print("%s: %s: %.1f %% depart (%s)" % (name, label, 100 * share,
                                                       "caught" if caught else "MISSED"), flush=True)
                if not caught:
                    failed.append("%s %s" % (name, label))
    if failed:
        print("real_music: self-test failed: %s" % ", ".join(failed), file=sys.stderr)
        return 1
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--xmrender", default=os.path.join(ROOT, "build", "xmrender"))
    parser.add_argument("--seconds", type=float, default=300.0)
    parser.add_argument("--json", help="write the figures to this file")
    parser.add_argument("--self-test", action="store_true",
                        help="prove on these modules that spoiled renders depart")
    parser.add_argument("modules", nargs="+")
    args = parser.parse_args()
    if args.self_test:
        return self_test(args.xmrender, args.modules, args.seconds)
    players = [("FT2 set", {"name": "xmrender", "path": args.xmrender}, ["--compat", "ft2"]),
               ("exact set", {"name": "xmrender", "path": args.xmrender}, ["--compat", "exact"]),
               ("xmp", {"name": "xmp"}, [])]
    results = {}
    print("| module | " + " | ".join(name for name, _, _ in players) + " |")
    print("|---|" + "---|" * len(players))
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "render.wav")
        for module in args.modules:
            name = os.path.basename(module)
            try:
                reference = render_one_pass({"name": "openmpt123"}, module, args.seconds, [], out)
                row = {}
                for label, player, options in players:
                    row[label] = departure(render_one_pass(player, module, args.seconds, options, out),
                                           reference)
            except (scoreboard.PlayerError, subprocess.TimeoutExpired, hear.HearError) as error:
                print("real_music: %s: %s" % (name, error), file=sys.stderr)
                continue
            results[name] = row
            print("| %s | %s |" % (name, " | ".join(
                "%.1f %%%s" % (100 * share, " (%.1f dB)" % far if share > AUDIBLE_SHARE else "")
                for share, _, far in row.values())), flush=True)
    counts = {label: sum(1 for row in results.values() if row[label][0] > AUDIBLE_SHARE)
              for label, _, _ in players}
    print("| **departs audibly** | " + " | ".join("**%d of %d**" % (counts[label], len(results))
                                                  for label, _, _ in players) + " |")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({name: {label: {"share": v[0], "windows": v[1], "median_db": v[2]}
                              for label, v in row.items()} for name, row in results.items()},
                      f, indent=1, sort_keys=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
