#!/usr/bin/env python3
"""Renders every Fasttracker 2 behaviour case in ../shared/ft2-cases with one player and judges
each as its kind requires (tools/ft2cases/cases.py), then prints a table.

  scoreboard.py [--player xmrender|openmpt123|xmp] [--xmrender PATH] [--only CASE]...
                [--json OUT] [--floor FILE] [--cases DIR] [-- OPTIONS FOR THE PLAYER]

Options after -- go to the player as they are (for xmrender, say, a behaviour set). openmpt123
and xmp render with linear interpolation at 44100 Hz. --floor FILE names cases that must pass
(one a line, # starts a comment): the run fails, naming them, if any of them fails now.
Exit status: 0 when done (and the floor holds), 1 when a floor case fails, 2 on an error."""
import argparse
import array
import json
import math
import os
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import judge  # noqa: E402
import xm_edit  # noqa: E402
from cases import CASES  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_CASES = os.path.join(ROOT, "..", "shared", "ft2-cases")
MAX_SECONDS = 120     # no case is longer; songs that loop for ever stop here
EQUAL_SHARE = 0.10    # an equal-channel case passes with at most this share of differing windows
STEADY_DB = 3.0       # a steady case passes with a level spread of at most this
RIGHT_SHARE = 0.05    # a hard-right case passes with at most this share of windows not hard right
SOUND_DBFS = -40.0    # an instrument is heard when its render rises above this


class PlayerError(Exception):
    pass


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getnchannels() != 2 or w.getsampwidth() != 2:
            raise PlayerError("%s: not 16-bit stereo" % path)
        frames = array.array("h")
        frames.frombytes(w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        frames.byteswap()
    return list(frames[0::2]), list(frames[1::2])


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    if result.returncode != 0:
        raise PlayerError("%s failed: %s" % (os.path.basename(command[0]),
                                             result.stderr.decode(errors="replace").strip()[:200]))
    return result.stdout.decode(errors="replace")


def render(player, module, seconds, options, scratch, endless=False):
    """The module's frames as (left, right), at most `seconds` long; with endless, exactly that
    long, played on past where the player finds the song's end."""
    out = os.path.join(scratch, "render.wav")
    if os.path.exists(out):
        os.remove(out)
    if player["name"] == "xmrender":
        info = run([player["path"], "--info"] + options + [module])
        length = next((float(line.split(":", 1)[1]) for line in info.splitlines()
                       if line.startswith("duration_seconds:")), seconds)
        run([player["path"], "--seconds", "%.3f" % (seconds if endless else min(length, seconds))] + options + ["-o", out, module])
    elif player["name"] == "openmpt123":
        run(["openmpt123", "-q", "--batch", "--samplerate", "44100", "--no-float", "--filter", "2",
             "--dither", "0", "--ctl", "play.at_end=stop", "--end-time", str(seconds)]
            + (["--repeat", "-1"] if endless else []) + options
            + ["--force", "-o", out, module])
    elif player["name"] == "xmp":
        run(["xmp", "--nocmd", "--norc", "-f", "44100", "-i", "linear", "-P", "100",
             "-t", str(int(math.ceil(seconds)))] + (["--loop"] if endless else []) + options + ["-d", "wav", "-o", out, module])
    left, right = read_wav(out)
    limit = int(seconds * judge.RATE)
    return left[:limit], right[:limit]


def render_variant(player, data, seconds, options, scratch, endless=False):
    path = os.path.join(scratch, "variant.xm")
    with open(path, "wb") as f:
        f.write(data)
    return render(player, path, seconds, options, scratch, endless)


def judge_case(name, case, path, player, options, scratch):
    """(passes, figure text, figure value) for one case."""
    kind = case["kind"]
    seconds = case.get("seconds", MAX_SECONDS)
    with open(path, "rb") as f:
        data = f.read()
    if kind == "equal":
        left, right = render(player, path, seconds, options, scratch)
        share, _ = judge.compare(left, right)
        return share <= EQUAL_SHARE, "%.1f%% of windows differ" % (100 * share), share
    if kind == "channels":
        layout = xm_edit.XmLayout(data)
        others_a = [c for c in range(layout.channels) if c not in case["a"]]
        others_b = [c for c in range(layout.channels) if c not in case["b"]]
        la, ra = render_variant(player, xm_edit.without_channels(data, others_a), seconds, options, scratch)
        lb, rb = render_variant(player, xm_edit.without_channels(data, others_b), seconds, options, scratch)
        share, _ = judge.compare([l + r for l, r in zip(la, ra)], [l + r for l, r in zip(lb, rb)])
        return share <= EQUAL_SHARE, "%.1f%% of windows differ" % (100 * share), share
    if kind == "silent":
        left, right = render(player, path, seconds, options, scratch)
        ok, loudest, share = judge.silence(left, right)
        return ok, "loudest %.1f dBFS, %.1f%% loud" % (loudest, 100 * share), share
    if kind == "steady":
        left, right = render(player, path, seconds, options, scratch)
        spread = judge.steadiness(left, right)
        return spread <= STEADY_DB, "level spread %.1f dB" % spread, spread
    if kind == "right":
        left, right = render(player, path, seconds, options, scratch)
        share = judge.pan_right_share(left, right)
        return share <= RIGHT_SHARE, "%.1f%% not hard right" % (100 * share), share
    if kind == "reference":
        layout = xm_edit.XmLayout(data)
        left, right = render_variant(player, xm_edit.without_channels(data, case["mute"]), seconds,
                                     options, scratch)
        ref_left = layout.sample_values(case["left"])
        ref_right = layout.sample_values(case["right"])
        # Levels are compared after one gain for both sides: players scale their mix differently.
        gain = judge.gain_between(left + right, ref_left[:len(left)] + ref_right[:len(right)])
        level_db = case.get("level_db", judge.LEVEL_DB)
        share_l, n_l = judge.compare(left, ref_left[:len(left)], gain, level_db)
        share_r, n_r = judge.compare(right, ref_right[:len(right)], gain, level_db)
        share = (share_l * n_l + share_r * n_r) / max(n_l + n_r, 1)
        return share <= EQUAL_SHARE, "%.1f%% of windows differ" % (100 * share), share
    if kind == "sounds":
        loudness = {}
        for number in case["must"] + case["never"]:
            left, right = render_variant(player, xm_edit.only_instruments(data, {number}), seconds,
                                         options, scratch)
            levels = judge.window_levels_dbfs(left, right)
            loudness[number] = max(levels) if levels else -96.0
        heard = [n for n in case["must"] if loudness[n] > SOUND_DBFS]
        wrong = [n for n in case["never"] if loudness[n] > SOUND_DBFS]
        ok = len(heard) == len(case["must"]) and not wrong
        figure = "heard %s" % (" ".join(str(n) for n in sorted(heard + wrong)) or "nothing")
        return ok, figure, float(len(wrong) + len(case["must"]) - len(heard))
    if kind == "order":
        starts = []
        for number in sorted(set(case["start"] + case["repeat"])):
            left, right = render_variant(player, xm_edit.only_instruments(data, {number}), seconds,
                                         options, scratch, endless=True)
            starts += [(t, number) for t in judge.onsets(left, right)]
        first, cycle = case["start"], case["repeat"]
        # Judged on the first words: a player that restarts the song after finding its end
        # would otherwise say the start again.
        heard = [n for _, n in sorted(starts)][:len(first) + 3 * len(cycle)]
        ok = heard[:len(first)] == first
        if ok:
            # The repeated part starts at its first word's first showing after the start.
            rest = heard[len(first):]
            at = rest.index(cycle[0]) if cycle[0] in rest else len(rest)
            tail = rest[at:]
            whole = len(tail) // len(cycle) * len(cycle)
            ok = whole >= 2 * len(cycle) and tail[:whole] == cycle * (whole // len(cycle)) \
                and tail[whole:] == cycle[:len(tail) - whole]
        shown = " ".join(str(n) for n in heard[:12]) + (" ..." if len(heard) > 12 else "")
        return ok, "order %s" % (shown or "none"), float(not ok)
    raise PlayerError("%s: unknown kind %s" % (name, kind))


def read_floor(path):
    names = []
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                names.append(line)
    return names


def main():
    argv = sys.argv[1:]
    options = []
    if "--" in argv:
        cut = argv.index("--")
        argv, options = argv[:cut], argv[cut + 1:]
    parser = argparse.ArgumentParser(description="Judges a player on the Fasttracker 2 behaviour cases.")
    parser.add_argument("--player", choices=["xmrender", "openmpt123", "xmp"], default="xmrender")
    parser.add_argument("--xmrender", default=os.path.join(ROOT, "build", "xmrender"),
                        help="the xmrender to run (default: build/xmrender)")
    parser.add_argument("--cases", default=DEFAULT_CASES, help="the cases' folder (default: ../shared/ft2-cases)")
    parser.add_argument("--only", action="append", default=[], help="judge only this case (repeatable)")
    parser.add_argument("--json", help="write the results to this file as JSON")
    parser.add_argument("--floor", help="a file of cases that must pass")
    args = parser.parse_args(argv)

    if not os.path.isdir(args.cases):
        print("ft2 cases: %s is absent; skipping" % os.path.normpath(args.cases))
        return 0
    player = {"name": args.player, "path": args.xmrender}
    if args.player == "xmrender" and not os.access(args.xmrender, os.X_OK):
        print("scoreboard: no xmrender at %s" % args.xmrender, file=sys.stderr)
        return 2
    names = sorted(CASES, key=str.lower)
    for only in args.only:
        if only not in CASES and only + ".xm" not in CASES:
            print("scoreboard: no case named %s" % only, file=sys.stderr)
            return 2
    if args.only:
        wanted = {o if o in CASES else o + ".xm" for o in args.only}
        names = [n for n in names if n in wanted]

    results = {}
    print("%-28s %-9s %-5s %s" % ("case", "kind", "", "figure"))
    with tempfile.TemporaryDirectory() as scratch:
        for name in names:
            case = CASES[name]
            path = os.path.join(args.cases, name)
            if not os.path.isfile(path):
                print("%-28s %-9s %-5s %s" % (name, case["kind"], "skip", "absent"))
                continue
            try:
                ok, figure, value = judge_case(name, case, path, player, options, scratch)
            except (PlayerError, subprocess.TimeoutExpired) as error:
                ok, figure, value = False, "error: %s" % error, None
            results[name] = {"kind": case["kind"], "pass": ok, "figure": figure, "value": value,
                             "extra": bool(case.get("extra"))}
            print("%-28s %-9s %-5s %s%s" % (name, case["kind"], "pass" if ok else "FAIL", figure,
                                            "  (extra)" if case.get("extra") else ""), flush=True)

    main_cases = [n for n in results if not results[n]["extra"]]
    extras = [n for n in results if results[n]["extra"]]
    passed = sum(results[n]["pass"] for n in main_cases)
    print("%s%s: %d of %d cases pass (extras: %d of %d)" % (
        args.player, (" " + " ".join(options)) if options else "", passed, len(main_cases),
        sum(results[n]["pass"] for n in extras), len(extras)))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"player": args.player, "options": options, "passed": passed,
                       "total": len(main_cases), "cases": results}, f, indent=1, sort_keys=True)
    if args.floor:
        lost = [n for n in read_floor(args.floor) if n in results and not results[n]["pass"]]
        if lost:
            print("scoreboard: passed before and fail now: %s" % " ".join(lost), file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
