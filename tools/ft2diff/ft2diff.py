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
from four fifths of the rows on, as one gain per module takes away a quieter render as a whole),
and of the rows each change touches that agreed without it, most must now differ
(SELF_TEST_SHARE), at least one in every module it touches.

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

WINDOW = 512        # frames heard in the middle of each tick (ticks last 612..1102 frames at the
                    # tempos generated: 50 frames or more clear of the ramps at either edge)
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


def _since_note(module, channel, r):
    """The channel's cells from its last note (or key-off) up to row r."""
    cells = [row[channel] for row in module["cells"][:r + 1]]
    start = max((i for i, c in enumerate(cells) if c[0]), default=0)
    return cells[start:], cells[:start]


def _sample_change(module, channel, r):
    # An instrument number alone, naming another instrument than the one playing, switches the
    # sample in FT2 but keeps the old instrument's settings (SampleChange.xm, failed by OpenMPT).
    since, before = _since_note(module, channel, r)
    playing = next((c[1] for c in reversed(before + since[:1]) if c[1]), 0)
    return any(c[1] and not c[0] and c[1] != playing for c in since[1:])


def _pickup(module, channel, r):
    # A key-off, then an instrument number alone: FT2 never stops the sound between the notes
    # (Pickup.xm, which this openmpt123 fails: docs/compatibility.md).
    since, _before = _since_note(module, channel, r)
    return bool(since) and since[0][0] == xmgen.KEY_OFF and any(c[1] and not c[0] for c in since)


def _tremor_then_volume(module, channel, r):
    # After a tremor muted the note, a volume command brings it back in FT2 (TremorRecover.xm,
    # failed by OpenMPT).
    since, _before = _since_note(module, channel, r)
    tremor = [i for i, c in enumerate(since) if c[3] == xmgen.FX["T"]]
    return bool(tremor) and any(0x10 <= c[2] <= 0x50 or c[3] == xmgen.FX["C"]
                                for c in since[tremor[0]:])


KNOWN = [
    ("Gxx right of the channel", "global volume from the second tick on the channels to its "
     "left (GlobalVolume.xm, failed by OpenMPT)", _global_volume_right),
    ("lone instrument change", "an instrument number alone naming another instrument switches "
     "the sample, keeping the old instrument's settings (SampleChange.xm, failed by OpenMPT)",
     _sample_change),
    ("key-off then lone instrument", "the sound never stops between the notes (Pickup.xm, failed "
     "by this openmpt123)", _pickup),
    ("volume after tremor", "a volume command after a tremor muted the note brings it back "
     "(TremorRecover.xm, failed by OpenMPT)", _tremor_then_volume),
]


def mark_known(module, rows):
    for v in rows:
        v["known"] = next((name for name, _why, fn in KNOWN if fn(module, v["ch"], v["row"])), None)


def instrument_traits(module, channel, r):
    """What the instrument last named on the channel brings of its own: auto-vibrato,
    envelopes, fade-out (the report groups rows by them too, as they act on every row)."""
    number = 0
    for row in module["cells"][:r + 1]:
        if row[channel][1]:
            number = row[channel][1]
    if not number:
        return "none"
    inst = module["instruments"][number - 1]
    traits = []
    if inst["vibrato"][2] and inst["vibrato"][3]:
        traits.append("auto-vibrato")
    if inst["vol_env"]:
        traits.append("volume envelope")
    if inst["pan_env"]:
        traits.append("pan envelope")
    if inst["sample"]["loop"] == 2:
        traits.append("ping-pong")
    return " + ".join(traits) or "plain"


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


def tick_windows(rows):
    """Runs of ticks of one length: (first window's frame, tick length, frame after the run).
    The window of each tick sits in its middle, clear of the ramps at its edges."""
    runs = []
    for _first, ticks, after in rows:
        for k, start in enumerate(ticks):
            length = (ticks[k + 1] if k + 1 < len(ticks) else after) - start
            if runs and runs[-1][1] == length and runs[-1][2] == start:
                runs[-1][2] = start + length
            else:
                runs.append([start, length, start + length])
    return [(start + (length - WINDOW) // 2, length, end) for start, length, end in runs]


def hear_ticks(wav_path, rows):
    """Per row, per tick: ((level_left, level_right), pitch, clarity), the pitch heard on the
    louder side; None for a tick the analysis has no window for. One analysis per run of
    equal ticks, stepping a tick at a time, so only the windows judged are heard."""
    import hear  # tools/hear/hear.py
    sides = [{}, {}]
    for at, length, end in tick_windows(rows):
        for i, side in enumerate(("left", "right")):
            for w in hear.analyse(wav_path, channel=side, window=WINDOW, hop=length, start=at,
                                  end=end):
                sides[i][w[0]] = w
    out = []
    for _first, ticks, after in rows:
        row = []
        for k, start in enumerate(ticks):
            length = (ticks[k + 1] if k + 1 < len(ticks) else after) - start
            at = start + (length - WINDOW) // 2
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
                data = quieter_from(data, rows[len(rows) * 4 // 5][0], 2.0)
            write_wav(test_wav, data)
        heard.append((hear_ticks(ref_wav, rows), hear_ticks(test_wav, rows)))
    if not keep:
        shutil.rmtree(folder, ignore_errors=True)
    return judge(module, heard)


def judge(module, heard):
    """Per channel, per row: the verdict (see the module's docstring)."""
    # One gain for the module: the median level difference over the ticks where both sides
    # sound (within QUIET_DB of the loudest; silence on both sides says nothing of the gain).
    pairs, peak = [], -200.0
    for ref, test in heard:
        for rr, tr in zip(ref, test):
            for a, b in zip(rr, tr):
                if a is not None and b is not None:
                    pairs += list(zip(a[0], b[0]))
                    peak = max([peak] + list(a[0]))
    loud = sorted(x - y for x, y in pairs if min(x, y) >= peak - QUIET_DB)
    gain = loud[len(loud) // 2] if loud else 0.0
    out = []
    for ch, (ref, test) in enumerate(heard):
        for r, (rr, tr) in enumerate(zip(ref, test)):
            cell = module["cells"][r][ch]
            verdict = {"ch": ch, "row": r, "effect": xmgen.effect_class(cell[3], cell[4]),
                       "volume": xmgen.volume_class(cell[2]), "kind": cell_kind(cell),
                       "instrument": instrument_traits(module, ch, r),
                       "judged": False, "pitched": False, "level": 0.0, "cents": 0.0,
                       "differs": False,
                       "known": None}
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
    mark_known(module, out)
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
            name = "%s / %s / %s" % (v["effect"] or "(none)", v["volume"] or "-", v["instrument"])
            table[name] = table.get(name, 0) + 1
    return table


def report(results, out=sys.stdout):
    judged = sum(1 for r in results for v in r["rows"] if v["judged"] and not v["known"])
    differ = sum(1 for r in results for v in r["rows"] if v["differs"] and not v["known"])
    print("modules: %d, judged rows: %d, differing: %d (%.1f%%)"
          % (len(results), judged, differ, 100.0 * differ / max(1, judged)), file=out)
    for key, title in (("effect", "effect"), ("volume", "volume command"), ("kind", "cell"),
                       ("instrument", "instrument playing")):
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


def cell_text(cell):
    note, inst, vol, eff, par = cell
    names = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]
    n = "===" if note == xmgen.KEY_OFF else (names[(note - 1) % 12] + str((note - 1) // 12)
                                            if note else "...")
    return "%s %s %s %s" % (n, "%02d" % inst if inst else "..", "%02X" % vol if vol else "..",
                            "%s%02X" % ("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[eff], par)
                            if eff or par else "...")


def explain(seed, channel, first, last, xmrender, work):
    """Prints, tick by tick, what both renders of one channel sound like over some rows."""
    module = xmgen.generate(seed)
    rows = timeline.rows(module)
    folder = os.path.join(work, "explain")
    os.makedirs(folder, exist_ok=True)
    xm = os.path.join(folder, "c%d.xm" % channel)
    with open(xm, "wb") as f:
        f.write(xmgen.xm_bytes(module, xmgen.channel_cells(module, channel)))
    wavs = [os.path.join(folder, name) for name in ("openmpt.wav", "ours.wav")]
    render("openmpt123", xm, wavs[0])
    render(xmrender, xm, wavs[1])
    heard = [hear_ticks(w, rows) for w in wavs]
    inst = module["instruments"]
    print("seed %d channel %d: %s, speed %d tempo %d; module in %s" % (
        seed, channel, "linear" if module["linear"] else "Amiga", module["speed"],
        module["tempo"], xm))
    for i, ins in enumerate(inst, 1):
        smp = {k: v for k, v in ins["sample"].items() if k != "values"}
        print("  instrument %d: %s length %d vol_env %s pan_env %s vibrato %s fadeout %d" % (
            i, smp, len(ins["sample"]["values"]), ins["vol_env"], ins["pan_env"], ins["vibrato"],
            ins["fadeout"]))
    for r in range(first, min(last + 1, len(rows))):
        print("row %2d  %s" % (r, cell_text(module["cells"][r][channel])))
        for k in range(len(rows[r][1])):
            a, b = heard[0][r][k], heard[1][r][k]
            if a is None or b is None:
                continue
            print("   tick %d  openmpt L %6.1f R %6.1f %8.2f Hz (%.2f)   ours L %6.1f R %6.1f %8.2f Hz (%.2f)"
                  % (k, a[0][0], a[0][1], a[1], a[2], b[0][0], b[0][1], b[1], b[2]))


def run(seeds, xmrender, alter, jobs, work, keep):
    tasks = [(s, os.path.abspath(xmrender), alter, work, keep) for s in seeds]
    with multiprocessing.Pool(jobs) as pool:
        return pool.map(run_seed, tasks, chunksize=1)


def touched_rows(kind, result):
    """The rows an alteration of the tested side changes that agreed without it: judged rows
    outside the known classes, with a pitch heard (detune), from the channel's second note on
    (delay), or in the last fifth (quiet)."""
    module = xmgen.generate(result["seed"])
    out = set()
    for v in result["rows"]:
        if not v["judged"] or v["known"] or v["differs"]:
            continue
        second = second_note_row(module, v["ch"])
        if (kind == "detune" and v["pitched"]
                or kind == "delay" and second is not None and v["row"] >= second
                or kind == "quiet" and v["row"] >= module["rows"] * 4 // 5):
            out.add((v["ch"], v["row"]))
    return out


# The share of touched rows an alteration must turn into differing rows. Detuning and lowering
# change every tick they touch; a delay shows only where the sound changes from tick to tick.
SELF_TEST_SHARE = {"detune": 0.9, "delay": 0.3, "quiet": 0.9}


def self_test(base, seeds, args, work):
    """Each alteration must be reported: of the rows it touches that agreed without it, the
    share in SELF_TEST_SHARE must now differ, and at least one in every module it touches.
    Returns the lines of failure."""
    failures = []
    for kind in ("detune", "delay", "quiet"):
        altered = run(seeds, args.xmrender, kind, args.jobs, work, args.keep)
        touched = found = 0
        missed = []
        for b, a in zip(base, altered):
            rows = touched_rows(kind, b)
            now = {(v["ch"], v["row"]) for v in a["rows"] if v["differs"]}
            touched += len(rows)
            found += len(rows & now)
            if rows and not rows & now:
                missed.append(b["seed"])
        share = found / touched if touched else 0.0
        print("self-test %s: %d of %d rows it touches that agreed now differ (%.0f%%, at least "
              "%.0f%% needed); modules where none does: %s"
              % (kind, found, touched, 100 * share, 100 * SELF_TEST_SHARE[kind], missed or "none"))
        if not touched or share < SELF_TEST_SHARE[kind] or missed:
            failures.append("self-test %s not seen enough" % kind)
    return failures


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--xmrender", default=os.path.join(HERE, "..", "..", "build", "xmrender"))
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
    ap.add_argument("--from-json", metavar="FILE",
                    help="report on an earlier run's --json (the known classes judged afresh)")
    ap.add_argument("--explain", metavar="SEED:CHANNEL:FIRST:LAST",
                    help="print both renders tick by tick over rows FIRST..LAST of one channel")
    args = ap.parse_args()
    if args.from_json:
        with open(args.from_json) as f:
            results = json.load(f)
        for res in results:
            module = xmgen.generate(res["seed"])
            mark_known(module, res["rows"])
            for v in res["rows"]:
                v.setdefault("instrument", instrument_traits(module, v["ch"], v["row"]))
        report(results)
        return
    if args.explain:
        seed, channel, first, last = (int(x) for x in args.explain.split(":"))
        explain(seed, channel, first, last, args.xmrender, args.work or tempfile.mkdtemp())
        return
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
