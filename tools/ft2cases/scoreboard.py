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
import concurrent.futures
import json
import math
import os
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import judge  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "hear"))
import hear  # noqa: E402
import xm_edit  # noqa: E402
from cases import CASES  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_CASES = os.path.join(ROOT, "..", "shared", "ft2-cases")
MAX_SECONDS = 120     # no case is longer; songs that loop for ever stop here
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


def mix(left, right):
    return [(l + r) // 2 for l, r in zip(left, right)]


def render_variant(player, data, seconds, options, scratch, endless=False):
    path = os.path.join(scratch, "variant.xm")
    with open(path, "wb") as f:
        f.write(data)
    return render(player, path, seconds, options, scratch, endless)


def first_tempo(layout):
    """The tempo the song starts with: an Fxx of 20h or more on its first row, else the header's."""
    order = layout.data[80] if layout.song_length else 0
    tempo = layout.tempo
    if order < layout.pattern_count and layout.patterns[order][2]:
        for cell in layout.cells(order)[0]:
            if cell[3] == 0x0F and cell[4] >= 0x20:
                tempo = cell[4]
    return tempo


def sides(case, data, path, player, options, scratch):
    """For the kinds that compare two sounds: (tested, reference, gain, level_db, render_tested),
    where render_tested(module bytes) renders the tested side of a variant of the module."""
    kind = case["kind"]
    seconds = case.get("seconds", MAX_SECONDS)
    if kind == "equal":
        # The tested output on the left, FT2's recording on the right; the recording's own level
        # is taken where the sound starts: one gain for the case.
        left, right = render(player, path, seconds, options, scratch)
        return left, right, "first", judge.LEVEL_DB, \
            lambda module: render_variant(player, module, seconds, options, scratch)[0]
    if kind == "channels":
        layout = xm_edit.XmLayout(data)
        others_a = [c for c in range(layout.channels) if c not in case["a"]]
        others_b = [c for c in range(layout.channels) if c not in case["b"]]
        tested = mix(*render_variant(player, xm_edit.without_channels(data, others_a), seconds, options, scratch))
        reference = mix(*render_variant(player, xm_edit.without_channels(data, others_b), seconds, options, scratch))
        return tested, reference, None, judge.LEVEL_DB, \
            lambda module: mix(*render_variant(player, xm_edit.without_channels(module, others_a), seconds, options, scratch))
    # reference: both output channels against the two recorded samples, as one sound (left, then
    # right): one lag and one gain for the case, since players scale their mix differently.
    layout = xm_edit.XmLayout(data)
    def render_both(module):
        left, right = render_variant(player, xm_edit.without_channels(module, case["mute"]), seconds, options, scratch)
        n = min(len(left), len(right), len(ref_left), len(ref_right))
        return left[:n] + right[:n]
    ref_left = layout.sample_values(case["left"])
    ref_right = layout.sample_values(case["right"])
    tested = render_both(data)
    n = len(tested) // 2
    return tested, ref_left[:n] + ref_right[:n], "fit", case.get("level_db", judge.LEVEL_DB), render_both


PITCHED_SHARE = 0.10   # the detuned variant needs this share of windows with a clear pitch


def self_test(case, data, path, player, options, scratch):
    """The case's comparison made to fail on purpose: [(variant, still alike, figure)], None for a
    variant the case cannot show. The tested side detuned by 12.5 cents (every sample's finetune
    +16), which must differ on pitch windows alone (needs windows with a clear pitch: a drum or a
    noise has none); delayed by a tick from its second note on (that note's start and everything
    after it later by one tick, the tick before it played twice); 2 dB quieter from its second
    note on (both need a second start of a sound). The variants are judged with the case's own
    gain: a gain taken again would take the quieter level for the recording's."""
    tested, reference, gain, level_db, render_tested = sides(case, data, path, player, options, scratch)
    tick = judge.tick_frames(first_tempo(xm_edit.XmLayout(data)))
    base = judge.compare(tested, reference, scratch, gain_db=gain, level_db=level_db, tick=tick)
    gain = base.gain_db if gain else None
    out = []
    if base.pitched >= PITCHED_SHARE * base.windows:
        detuned = render_tested(xm_edit.detuned(data))
        result = judge.compare(detuned, reference, scratch, gain_db=gain, level_db=level_db, tick=tick)
        out.append(("detuned 12.5 cents", result.alike_on("pitch"), result.figure()))
    else:
        out.append(("detuned 12.5 cents", None, "not applicable: %d of %d ticks have a clear pitch"
                    % (base.pitched, base.windows)))
    starts = judge.note_starts(tested, scratch)
    if len(starts) < 2:
        out.append(("a tick late, 2 dB quieter", None, "not applicable: %d start of a sound heard" % len(starts)))
        return out
    at = starts[1]
    shift = min(at, int(round(tick)))
    late = tested[:at] + tested[at - shift:at] + tested[at:len(tested) - shift]
    result = judge.compare(late, reference, scratch, gain_db=gain, level_db=level_db, tick=tick)
    out.append(("a tick late from frame %d" % at, result.alike(), result.figure()))
    scale = 10 ** (-2 / 20)
    quieter = tested[:at] + [int(v * scale) for v in tested[at:]]
    result = judge.compare(quieter, reference, scratch, gain_db=gain, level_db=level_db, tick=tick)
    out.append(("2 dB quieter from frame %d" % at, result.alike(), result.figure()))
    return out


def judge_case(name, case, path, player, options, scratch):
    """(passes, figure text, figure value, ticks) for one case; ticks: judge.Comparison.marks()
    for the kinds compared by ear, else empty."""
    kind = case["kind"]
    seconds = case.get("seconds", MAX_SECONDS)
    with open(path, "rb") as f:
        data = f.read()
    if kind in ("equal", "channels", "reference"):
        tested, reference, gain, level_db, render_tested = sides(case, data, path, player, options, scratch)
        tick = judge.tick_frames(first_tempo(xm_edit.XmLayout(data)))
        result = judge.compare(tested, reference, scratch, gain_db=gain, level_db=level_db, tick=tick)
        figure = result.figure() + (", gain %+.1f dB" % result.gain_db if gain else "")
        return result.alike(), figure, result.share, result.marks()
    if kind == "silent":
        left, right = render(player, path, seconds, options, scratch)
        ok, loudest, share = judge.silence(left, right)
        return ok, "loudest %.1f dBFS, %.1f%% loud" % (loudest, 100 * share), share, ""
    if kind == "steady":
        left, right = render(player, path, seconds, options, scratch)
        spread = judge.steadiness(left, right)
        return spread <= STEADY_DB, "level spread %.1f dB" % spread, spread, ""
    if kind == "right":
        left, right = render(player, path, seconds, options, scratch)
        share = judge.pan_right_share(left, right)
        return share <= RIGHT_SHARE, "%.1f%% not hard right" % (100 * share), share, ""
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
        return ok, figure, float(len(wrong) + len(case["must"]) - len(heard)), ""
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
        return ok, "order %s" % (shown or "none"), float(not ok), ""
    raise PlayerError("%s: unknown kind %s" % (name, kind))


# The kinds the self-test applies to: they compare a tested sound with a reference window by
# window, so a tested side made 12.5 cents off, a tick late or 2 dB quieter must be told apart.
# The others measure one render against a fixed mark (quiet, a steady level, hard right, heard
# or not, an order of words) that a detuned, delayed or quieter render meets as well as the
# right one: the variants would pass there without showing anything about the judge.
SELF_TESTED = ("equal", "channels", "reference")


def judge_one(job):
    """(name, passes or None when absent, figure, value, self-test results) for one case."""
    name, path, player, options, with_self_test = job
    case = CASES[name]
    if not os.path.isfile(path):
        return name, None, "", None, "", []
    with tempfile.TemporaryDirectory() as scratch:
        try:
            ok, figure, value, ticks = judge_case(name, case, path, player, options, scratch)
        except (PlayerError, subprocess.TimeoutExpired, hear.HearError) as error:
            return name, False, "error: %s" % error, None, "", []
        checks = []
        if with_self_test and ok and case["kind"] in SELF_TESTED:
            with open(path, "rb") as f:
                data = f.read()
            try:
                checks = self_test(case, data, path, player, options, scratch)
            except (PlayerError, subprocess.TimeoutExpired, hear.HearError) as error:
                checks = [("error", True, str(error))]
    return name, ok, figure, value, ticks, checks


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
    parser.add_argument("--self-test", action="store_true",
                        help="make each passing case fail on purpose (detuned, a tick late, 2 dB "
                             "quieter); a case whose variant is still judged alike counts as failing")
    parser.add_argument("--jobs", type=int, default=2, help="cases judged at once (default 2)")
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

    results, blind = {}, []
    print("%-28s %-9s %-5s %s" % ("case", "kind", "", "figure"))
    jobs = [(name, os.path.join(args.cases, name), player, options, args.self_test) for name in names]
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        for name, ok, figure, value, ticks, checks in pool.map(judge_one, jobs):
            case = CASES[name]
            if ok is None:
                print("%-28s %-9s %-5s %s" % (name, case["kind"], "skip", "absent"))
                continue
            # A pass counts only where the judge shows on that very case that it hears a fault:
            # a case whose spoiled variant is still called alike is unproven, not passed.
            unproven = [variant for variant, still, _ in checks if still]
            why = "%s still judged alike" % ", ".join(unproven)
            if checks and all(still is None for _, still, _ in checks):
                unproven, why = ["none applies"], "no spoiled variant applies"
            if unproven:
                ok = False
                figure += "; unproven: " + why
                blind.append("%s (%s)" % (name, why))
            results[name] = {"kind": case["kind"], "pass": ok, "figure": figure, "value": value, "ticks": ticks,
                             "extra": bool(case.get("extra")), "unproven": bool(unproven)}
            print("%-28s %-9s %-5s %s%s" % (name, case["kind"], "pass" if ok else "FAIL", figure,
                                            "  (extra)" if case.get("extra") else ""), flush=True)
            for variant, still, text in checks:
                print("    self-test %-32s %-10s %s" % (variant, {None: "-", True: "STILL ALIKE", False: "told apart"}[still], text))
            if args.self_test and ok and case["kind"] not in SELF_TESTED:
                print("    self-test: not applicable to kind %s" % case["kind"])

    if blind:
        print("scoreboard: unproven (counted as failing): %s"
              % ", ".join(blind))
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
