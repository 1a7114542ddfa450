"""Differential test of our FT2 behaviour set against openmpt123, row by row.

For each seed, tools/ft2diff/xmgen.py makes a small module; each of its channels is rendered
alone (the other channels emptied but for their speed, tempo and global-volume effects) by
`xmrender --compat ft2` (the tested side) and by openmpt123 (the reference). Both renders are
heard by tools/hear (level and pitch per window). For every tick of every row (the row timeline
of tools/ft2diff/timeline.py) the window at the middle of the tick is compared:

- level, left and right apart, after one gain per module (the median difference over the ticks
  both sides sound): a tick differs where one side is more than LEVEL_DB apart; ticks where both
  sides are more than QUIET_DB under the module's loudest are not judged, and a level is floored
  at FLOOR_DB under it (silence against sound is a difference of at least FLOOR_DB - QUIET_DB);
- pitch, where both windows have a clear pitch (clarity of at least CLARITY) and sound within
  PITCH_DB of the loudest: a tick differs where the pitches are more than CENTS apart.

A row differs when any of its ticks does; a row is judged when any of its ticks is. Rows in a
class where openmpt123 is known not to play as FT2 (KNOWN below) are counted apart and left out
of the share.

Self-test (--alter): the tested side is changed on purpose (every sample's finetune +16, i.e.
12.5 cents sharp; the audio from the channel's second note on delayed by one tick; 2 dB quieter
from two thirds of the rows on, as one gain per module takes away a quieter render as a whole),
and the comparison must find more differing rows than without the change.

Usage: ft2diff.py --xmrender BUILD/xmrender --seeds A:B [--jobs N] [--json OUT] [--alter KIND]
                  [--floor FILE | --write-floor FILE] [--report] [--work DIR] [--keep]"""
import argparse
import array
import json
import math
import multiprocessing
import os
import shutil
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "hear"))
import timeline  # noqa: E402
import xmgen  # noqa: E402

WINDOW = 384        # frames heard per tick (ticks last 612..1102 frames at the tempos generated)
HOP = 64            # the analysis grid: a window within HOP/2 of the tick's middle...
MARGIN = 48         # ...at least this far inside the tick, clear of the ramps at its edges
LEVEL_DB = 1.0
CENTS = 5.0
CLARITY = 0.9
QUIET_DB = 35.0
FLOOR_DB = 45.0
PITCH_DB = 30.0

OPENMPT = ["openmpt123", "-q", "--batch", "--samplerate", "44100", "--no-float", "--filter", "2",
           "--dither", "0", "--ctl", "play.at_end=stop", "--force"]


# ---- classes openmpt123 is known to play unlike FT2 ------------------------------------------
# Each: name, why, and a test of (module, channel, row) -> bool. A row in any of them is
# reported under that name and left out of the share.

def _global_volume_right(module, channel, r):
    # FT2 applies a global volume change to the channels left of it from the row's second tick
    # only; openmpt123 mixes with one global volume for all channels (GlobalVolume.xm, which the
    # wiki lists as failed by OpenMPT).
    return any(cell[3] == xmgen.FX["G"] for cell in module["cells"][r][channel + 1:])


KNOWN = [
    ("Gxx right of the channel", "global volume from the second tick on the channels to its "
     "left (GlobalVolume.xm, failed by OpenMPT)", _global_volume_right),
]


def cell_kind(cell):
    note, inst = cell[0], cell[1]
    if note == xmgen.KEY_OFF:
        return "key-off" + (" + instrument" if inst else "")
    if note:
        return "note + instrument" if inst else "note alone"
    return "instrument alone" if inst else "no note"


# ---- audio -----------------------------------------------------------------------------------

def read_wav(path):
    with wave.open(path) as w:
        data = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        data.byteswap()
    return data


def write_wav(path, data):
    out = array.array("h", data)
    if sys.byteorder != "little":
        out.byteswap()
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(out.tobytes())


def delay_from(data, frame, frames):
    """The stereo frames with everything from `frame` on played `frames` later (the frames
    before `frame` repeat to fill the gap), cut to the same length."""
    a, b, n = 2 * frame, 2 * frames, len(data)
    start = max(0, a - b)
    return (data[:a] + data[start:a] + data[a:])[:n]


def quieter_from(data, frame, db):
    gain = 10 ** (-db / 20)
    out = array.array("h", data)
    for i in range(2 * frame, len(out)):
        out[i] = int(round(out[i] * gain))
    return out


def render(tool, xm_path, wav_path):
    if tool == "openmpt123":
        cmd = OPENMPT + ["-o", wav_path, xm_path]
    else:
        cmd = [tool, "--compat", "ft2", "--repeat", "0", "-o", wav_path, xm_path]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def tick_window(start, end):
    """The analysis window (its first frame, on the HOP grid) nearest the middle of the tick
    [start, end) that stays MARGIN frames inside it; None if the tick is too short."""
    lo, hi = start + MARGIN, end - MARGIN - WINDOW
    if hi < lo:
        return None
    middle = (start + end - WINDOW) // 2
    best = None
    for at in ((middle // HOP) * HOP, (middle // HOP + 1) * HOP, ((lo + HOP - 1) // HOP) * HOP,
               (hi // HOP) * HOP):
        if lo <= at <= hi and (best is None or abs(at - middle) < abs(best - middle)):
            best = at
    return best


def hear_ticks(wav_path, rows):
    """Per row, per tick: ((level_left, level_right), pitch, clarity), the pitch heard on the
    louder side; None for a tick with no window inside it."""
    import hear  # tools/hear/hear.py
    sides = []
    for side in ("left", "right"):
        windows = hear.analyse(wav_path, channel=side, window=WINDOW, hop=HOP)
        sides.append({w[0]: w for w in windows})
    out = []
    for _first, ticks, after in rows:
        row = []
        for k, start in enumerate(ticks):
            at = tick_window(start, ticks[k + 1] if k + 1 < len(ticks) else after)
            left, right = sides[0].get(at), sides[1].get(at)
            if left is None or right is None:
                row.append(None)
                continue
            loud = left if left[1] >= right[1] else right
            row.append(((left[1], right[1]), loud[2], loud[3]))
        out.append(row)
    return out


# ---- one module ------------------------------------------------------------------------------

def second_note_row(module, channel):
    seen = 0
    for r, row in enumerate(module["cells"]):
        if 0 < row[channel][0] < xmgen.KEY_OFF:
            seen += 1
            if seen == 2:
                return r
    return None


def run_seed(job):
    seed, xmrender, alter, work, keep = job
    module = xmgen.generate(seed)
    rows = timeline.rows(module)
    folder = os.path.join(work, "seed%d" % seed)
    os.makedirs(folder, exist_ok=True)
    heard = []
    for ch in range(module["channels"]):
        cells = xmgen.channel_cells(module, ch)
        ref_xm = os.path.join(folder, "c%d.xm" % ch)
        with open(ref_xm, "wb") as f:
            f.write(xmgen.xm_bytes(module, cells))
        test_xm = ref_xm
        if alter == "detune":
            test_xm = os.path.join(folder, "c%d_detuned.xm" % ch)
            with open(test_xm, "wb") as f:
                f.write(xmgen.xm_bytes(module, cells, finetune_add=16))
        ref_wav = os.path.join(folder, "c%d_openmpt.wav" % ch)
        test_wav = os.path.join(folder, "c%d_ours.wav" % ch)
        render("openmpt123", ref_xm, ref_wav)
        render(xmrender, test_xm, test_wav)
        if alter in ("delay", "quiet"):
            data = read_wav(test_wav)
            if alter == "delay":
                second = second_note_row(module, ch)
                if second is not None:
                    tick = rows[second][1][1] - rows[second][1][0] if len(rows[second][1]) > 1 \
                        else timeline.tick_frames(module["tempo"])
                    data = delay_from(data, rows[second][0], tick)
            else:
                data = quieter_from(data, rows[len(rows) * 2 // 3][0], 2.0)
            write_wav(test_wav, data)
        heard.append((hear_ticks(ref_wav, rows), hear_ticks(test_wav, rows)))
    if not keep:
        shutil.rmtree(folder, ignore_errors=True)
    return judge(module, heard)


def judge(module, heard):
    """Per channel, per row: the verdict (see the module's docstring)."""
    # One gain for the module: the median level difference where both sides sound.
    diffs, peak = [], -200.0
    for ref, test in heard:
        for rr, tr in zip(ref, test):
            for a, b in zip(rr, tr):
                if a is None or b is None:
                    continue
                for x, y in zip(a[0], b[0]):
                    peak = max(peak, x)
                    diffs.append(x - y)
    loud = sorted(d for d in diffs if -60 < d < 60)
    gain = loud[len(loud) // 2] if loud else 0.0
    out = []
    for ch, (ref, test) in enumerate(heard):
        for r, (rr, tr) in enumerate(zip(ref, test)):
            cell = module["cells"][r][ch]
            verdict = {"ch": ch, "row": r, "effect": xmgen.effect_class(cell[3], cell[4]),
                       "volume": xmgen.volume_class(cell[2]), "kind": cell_kind(cell),
                       "judged": False, "pitched": False, "level": 0.0, "cents": 0.0,
                       "differs": False,
                       "known": None}
            for name, _why, test_fn in KNOWN:
                if test_fn(module, ch, r):
                    verdict["known"] = name
                    break
            for a, b in zip(rr, tr):
                if a is None or b is None:
                    continue
                for x, y in zip(a[0], b[0]):
                    y += gain
                    if max(x, y) < peak - QUIET_DB:
                        continue
                    verdict["judged"] = True
                    d = max(x, peak - FLOOR_DB) - max(y, peak - FLOOR_DB)
                    if abs(d) > abs(verdict["level"]):
                        verdict["level"] = round(d, 2)
                if (a[2] >= CLARITY and b[2] >= CLARITY and a[1] > 0 and b[1] > 0
                        and min(max(a[0]), max(b[0]) + gain) >= peak - PITCH_DB):
                    c = 1200 * math.log2(a[1] / b[1])
                    verdict["pitched"] = True
                    if abs(c) > abs(verdict["cents"]):
                        verdict["cents"] = round(c, 1)
            verdict["differs"] = verdict["judged"] and (abs(verdict["level"]) > LEVEL_DB
                                                        or abs(verdict["cents"]) > CENTS)
            out.append(verdict)
    return {"seed": module["seed"], "gain": round(gain, 2), "rows": out}


# ---- the report ------------------------------------------------------------------------------

def tally(results, key):
    """{class: [judged rows, differing rows]} over rows outside the known classes."""
    table = {}
    for res in results:
        for v in res["rows"]:
            if not v["judged"] or v["known"]:
                continue
            name = v[key] or "(none)"
            t = table.setdefault(name, [0, 0])
            t[0] += 1
            t[1] += v["differs"]
    return table


def first_differences(results):
    """{effect class: how many channel renders first differ on a row with it}."""
    table = {}
    for res in results:
        seen = set()
        for v in res["rows"]:
            if v["ch"] in seen or not v["differs"] or v["known"]:
                continue
            seen.add(v["ch"])
            name = (v["effect"] or "(none)") + " / " + (v["volume"] or "-")
            table[name] = table.get(name, 0) + 1
    return table


def report(results, out=sys.stdout):
    judged = sum(1 for r in results for v in r["rows"] if v["judged"] and not v["known"])
    differ = sum(1 for r in results for v in r["rows"] if v["differs"] and not v["known"])
    print("modules: %d, judged rows: %d, differing: %d (%.1f%%)"
          % (len(results), judged, differ, 100.0 * differ / max(1, judged)), file=out)
    for key, title in (("effect", "effect"), ("volume", "volume command"), ("kind", "cell")):
        print("\n| %s | judged rows | differing | share |\n|---|---|---|---|" % title, file=out)
        for name, (j, d) in sorted(tally(results, key).items(), key=lambda kv: -kv[1][1] / kv[1][0]):
            print("| %s | %d | %d | %.1f%% |" % (name, j, d, 100.0 * d / j), file=out)
    print("\nfirst differing row of a channel, by effect / volume command (top 30):", file=out)
    for name, n in sorted(first_differences(results).items(), key=lambda kv: -kv[1])[:30]:
        print("  %4d  %s" % (n, name), file=out)
    known = {}
    for r in results:
        for v in r["rows"]:
            if v["known"] and v["judged"]:
                k = known.setdefault(v["known"], [0, 0])
                k[0] += 1
                k[1] += v["differs"]
    for name, why, _fn in KNOWN:
        j, d = known.get(name, (0, 0))
        print("\nleft out: %s: %d judged rows, %d differ (%s)" % (name, j, d, why), file=out)


def per_seed(results):
    return {r["seed"]: sum(1 for v in r["rows"] if v["differs"] and not v["known"]) for r in results}


def run(seeds, xmrender, alter, jobs, work, keep):
    tasks = [(s, os.path.abspath(xmrender), alter, work, keep) for s in seeds]
    with multiprocessing.Pool(jobs) as pool:
        return pool.map(run_seed, tasks, chunksize=1)


def alteration_applies(kind, result):
    """Whether an alteration of the tested side touches a judged row of this module, so that
    the comparison must see it."""
    module = xmgen.generate(result["seed"])
    rows = [v for v in result["rows"] if v["judged"] and not v["known"]]
    if kind == "detune":
        return any(v["pitched"] for v in rows)
    if kind == "delay":
        return any(second_note_row(module, v["ch"]) is not None
                   and v["row"] >= second_note_row(module, v["ch"]) for v in rows)
    return any(v["row"] >= module["rows"] * 2 // 3 for v in rows)


def self_test(base, seeds, args, work):
    """Each alteration must raise the differing rows of every module it touches. Returns the
    lines of failure."""
    failures = []
    before = per_seed(base)
    for kind in ("detune", "delay", "quiet"):
        altered = per_seed(run(seeds, args.xmrender, kind, args.jobs, work, args.keep))
        touched = [r["seed"] for r in base if alteration_applies(kind, r)]
        missed = [s for s in touched if altered[s] <= before[s]]
        print("self-test %s: %d of %d modules it touches show more differing rows (%d -> %d rows)"
              % (kind, len(touched) - len(missed), len(touched),
                 sum(before[s] for s in touched), sum(altered[s] for s in touched)))
        if not touched or missed:
            failures.append("self-test %s: not seen in seeds %s" % (kind, missed or "(none touched)"))
    return failures


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--xmrender", required=True)
    ap.add_argument("--seeds", default="0:40", help="A:B, the seeds A..B-1")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--alter", choices=["detune", "delay", "quiet"])
    ap.add_argument("--self-test", action="store_true",
                    help="also run each alteration and fail unless it is seen")
    ap.add_argument("--json")
    ap.add_argument("--floor", help="fail where a seed has more differing rows than this file")
    ap.add_argument("--write-floor")
    ap.add_argument("--report", action="store_true")
    ap.add_argument("--work")
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()
    a, b = (int(x) for x in args.seeds.split(":"))
    seeds = list(range(a, b))
    work = args.work or tempfile.mkdtemp(prefix="ft2diff")
    results = run(seeds, args.xmrender, args.alter, args.jobs, work, args.keep)
    failures = []
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f)
    if args.report:
        report(results)
    counts = per_seed(results)
    if args.write_floor:
        with open(args.write_floor, "w") as f:
            f.write("# seed, differing rows at most: the agreement of xmrender --compat ft2 with\n"
                    "# openmpt123 on generated modules (tools/ft2diff/ft2diff.py --floor)\n")
            for s, n in sorted(counts.items()):
                f.write("%d %d\n" % (s, n))
    if args.floor:
        with open(args.floor) as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    s, n = (int(x) for x in line.split())
                    if s in counts and counts[s] > n:
                        failures.append("seed %d: %d differing rows, floor %d" % (s, counts[s], n))
        print("floor: %d seeds, %d differing rows of %d judged" % (
            len(counts), sum(counts.values()),
            sum(1 for r in results for v in r["rows"] if v["judged"] and not v["known"])))
    if args.self_test:
        failures += self_test(results, seeds, args, work)
    if not args.work and not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    for line in failures:
        print("FAIL " + line)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
