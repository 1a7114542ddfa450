"""The scoreboard's measures on rendered frames: two signals compared by ear (xmhear: level, pitch
and timing, tick by tick), quiet, a steady level, and when sounds start.

compare() does not compare samples: the reference is often a recording of another player's
output, resampled again on playback, so the phase drifts. It compares what a listener hears:

  alignment  one lag for the whole comparison, from where the sound starts (the first value
             above 1/100 of the loudest, then the best match of the first 4096 frames within
             1 ms either side). It is never re-aligned: a part delayed later stays delayed.
  ticks      the case's tick grid (2.5 / tempo s, the tempo the song starts with) laid from where
             the tested sound starts, after the alignment. Each tick is heard over its middle,
             HEAD_MS past its start to TAIL_MS before its end: volume steps, ramps and new notes
             land at a tick's start, a millisecond apart from one player to another, and a
             window across them would read that millisecond as a level difference. A tick
             differs when
    level    its levels (RMS, dB) are more than LEVEL_DB apart (after the case's one gain, if any),
             where either is within FLOOR_DB of the loudest; quieter levels count as that floor;
    pitch    both have a clear pitch (clarity at least CLEAR, level within PITCH_DB of the
             loudest) more than PITCH_CENTS apart;
    timing   a sound starts in it (levels over 10 ms, taken every 0.5 ms, rising ATTACK_DB
             within 10 ms) and the level curves of the two about that start match better shifted by more than 1 ms
             (within a tick) than at 1 ms or less (by more than TIMING_DB on average).
  gain       where the kind needs one: over the first note (the ticks before the tested side's
             second start of a sound), so a part that is quieter later stays quieter.
  verdict    alike when at most SHARE of the sounding ticks differ and no run of differing
             ticks is longer than RUN.
The per-tick limits are fixed; SHARE and RUN were set once for every case by tools/ft2cases/calibrate.py
(openmpt123's verdicts against the wiki's marks; docs/compatibility.md)."""
import array
import math
import os
import sys
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "hear"))
import hear  # noqa: E402

RATE = 44100
WINDOW = 882            # 20 ms: the steady and hard-right measures
BLOCK = 22              # timing: levels every 0.5 ms...
SPAN = 441              # ...each over the 10 ms up to it (shorter would ripple with a low note's periods)
LEVEL_DB = 1.0          # a window differs when its levels are further apart than this...
PITCH_CENTS = 5.0       # ...or its pitches...
FLOOR_DB = 30.0         # levels are compared down to this far below the loudest window
PITCH_DB = 30.0         # pitch is compared where both windows are within this of the loudest
CLEAR = 0.9             # ...and both are this periodic (xmhear's clarity)
ATTACK_DB = 10.0        # a sound starts where the 0.5 ms level rises this much within 3 ms
TIMING_MS = 1.0         # starts this far apart or closer are on time
TIMING_DB = 1.0         # ...unless a larger shift matches the level curves this much better
TIMING_REACH_MS = 25.0  # shifts looked at about a start: a tick at the slowest usual tempo
GAIN_TICKS = 5          # a first note without a whole loud tick: the gain from the first ticks
HEAD_MS = 4.0           # a tick is measured from this far past its start (ramps and steps land there)...
TAIL_MS = 1.0           # ...to this far before its end
MAX_LAG_MS = 20         # the whole comparison's lag: at most this
SHARE = 0.10            # alike: at most this share of the sounding ticks differ...
RUN = 3                 # ...and no more than this many differing ticks in a row (set once by
                        # calibrate.py: 10 % and 3 agree with the wiki on 42 of 67 cases)
SILENT_DBFS = -40.0     # a window of a silent case is loud above this
POP_WINDOWS = 3         # ...and a run of up to this many 10 ms windows is a pop, allowed


def write_wav(path, left, right):
    """16-bit stereo at RATE; left and right cut to the shorter."""
    n = min(len(left), len(right))
    frames = array.array("h", bytes(4 * n))
    frames[0::2] = array.array("h", [max(-32768, min(32767, int(v))) for v in left[:n]])
    frames[1::2] = array.array("h", [max(-32768, min(32767, int(v))) for v in right[:n]])
    if sys.byteorder != "little":
        frames.byteswap()
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames.tobytes())


def rms(values):
    if not values:
        return 0.0
    mean = sum(values) / len(values)
    return math.sqrt(sum((v - mean) ** 2 for v in values) / len(values))


def start_of_sound(signal):
    """The first frame above 1/100 of the loudest value (None for silence)."""
    peak = max((abs(v) for v in signal), default=0)
    if peak == 0:
        return None
    limit = max(peak / 100.0, 2.0)
    return next(i for i, v in enumerate(signal) if abs(v) >= limit)


def best_lag(a, b):
    """The shift in frames of b against a (b[i + lag] ~ a[i]): where each sound starts, then the
    best normalised match of the first 4096 frames within 1 ms of that. 0 when either is silent or
    the starts are further apart than MAX_LAG_MS (the comparison then shows the difference)."""
    sa, sb = start_of_sound(a), start_of_sound(b)
    if sa is None or sb is None or abs(sb - sa) > MAX_LAG_MS * RATE // 1000:
        return 0
    lag = sb - sa
    span = a[sa:sa + 4096]
    reach = RATE // 1000
    best = None
    for shift in range(-reach, reach + 1):
        lo = sa + lag + shift
        if lo < 0:
            continue
        other = b[lo:lo + len(span)]
        n = min(len(span), len(other))
        if n < 64:
            continue
        dot = sum(span[i] * other[i] for i in range(n))
        energy = math.sqrt(sum(v * v for v in span[:n]) * sum(v * v for v in other[:n])) or 1.0
        score = dot / energy
        if best is None or score > best[0] + 1e-9 or (abs(score - best[0]) <= 1e-9 and abs(shift) < abs(best[1])):
            best = (score, shift)
    return lag + (best[1] if best else 0)


class Comparison:
    """What compare() found: per window flags, and the verdict's figures."""

    def __init__(self, lag, gain_db, sounding, level, pitch, timing, pitched):
        self.lag, self.gain_db = lag, gain_db
        self.pitched = pitched   # windows whose pitch was compared
        self.sounding = sounding
        self.level, self.pitch, self.timing = level, pitch, timing
        differs = [s and (l or p or t) for s, l, p, t in zip(sounding, level, pitch, timing)]
        self.differs = differs
        self.windows = sum(sounding)
        self.share = sum(differs) / self.windows if self.windows else 0.0
        run = self.longest_run = 0
        for flag in differs:
            run = run + 1 if flag else 0
            self.longest_run = max(self.longest_run, run)

    def alike(self):
        return self.share <= SHARE and self.longest_run <= RUN

    def alike_on(self, kind):
        """The verdict on one measure's windows alone (level, pitch or timing)."""
        flags = getattr(self, kind)
        only = [s and f for s, f in zip(self.sounding, flags)]
        run = longest = 0
        for flag in only:
            run = run + 1 if flag else 0
            longest = max(longest, run)
        share = sum(only) / self.windows if self.windows else 0.0
        return share <= SHARE and longest <= RUN

    def marks(self):
        """One letter a tick: '-' silent, '.' alike, 'x' differs (for calibrating the verdict)."""
        return "".join("-" if not s else "x" if d else "." for s, d in zip(self.sounding, self.differs))

    def figure(self):
        def count(flags):
            return sum(s and f for s, f in zip(self.sounding, flags))
        return "%.1f%% of %d ticks differ (level %d, pitch %d, timing %d), longest run %d" % (
            100 * self.share, self.windows, count(self.level), count(self.pitch), count(self.timing),
            self.longest_run)


def _attacks(levels, floor):
    """Blocks where a sound starts: the level rises ATTACK_DB within 10 ms to above floor; one per 10 ms."""
    out = []
    back = SPAN // BLOCK
    for j in range(back, len(levels)):
        if levels[j] >= floor and levels[j] - min(levels[j - back:j]) >= ATTACK_DB:
            if not out or j - out[-1] >= 20:
                out.append(j)
    return out


def _late(ea, eb, j):
    """Whether the level curves about block j match better shifted by more than TIMING_MS."""
    near = int(round(TIMING_MS * RATE / 1000 / BLOCK))
    reach = int(round(TIMING_REACH_MS * RATE / 1000 / BLOCK))
    lo, hi = j - SPAN // BLOCK, j + 2 * SPAN // BLOCK
    if lo < 0 or hi > len(ea):
        return False
    def score(shift):
        if lo + shift < 0 or hi + shift > len(eb):
            return None
        return sum(abs(ea[k] - eb[k + shift]) for k in range(lo, hi)) / (hi - lo)
    scores = {s: score(s) for s in range(-reach, reach + 1)}
    scores = {s: v for s, v in scores.items() if v is not None}
    on_time = min((v for s, v in scores.items() if abs(s) <= near), default=None)
    if on_time is None:
        return False
    return min(scores.values()) < on_time - TIMING_DB


def tick_frames(tempo):
    """A tick's length in frames at RATE: 2.5 / tempo seconds (not a whole number in general)."""
    return RATE * 2.5 / max(1, tempo)


def compare(a, b, scratch, gain_db=None, level_db=LEVEL_DB, xmhear=None, tick=882.0):
    """Compares a (the tested sound) with b (the reference) by ear, tick by tick. tick: the
    case's tick in frames (tick_frames). gain_db: a gain for b in dB, None for the same gain,
    "first" for the level difference over the first note (up to the tested side's second start
    of a sound), "fit" for the level difference over the whole sound. Returns a Comparison."""
    lag = best_lag(a, b)
    if lag > 0:
        b = b[lag:]
    elif lag < 0:
        a = a[-lag:]
    n_frames = min(len(a), len(b))
    a, b = a[:n_frames], b[:n_frames]
    origin = start_of_sound(a)
    if origin is None:
        origin = start_of_sound(b) or 0
    # Each tick's middle: from HEAD_MS after its start (where volume steps, ramps and new notes
    # land, a millisecond apart from player to player) to TAIL_MS before its end.
    head = int(round(HEAD_MS * RATE / 1000))
    span = max(64, int(round(tick)) - head - int(round(TAIL_MS * RATE / 1000)))
    starts = []
    k = 0
    while True:
        at = int(round(origin + k * tick)) + head
        if at + span > n_frames:
            break
        starts.append(at)
        k += 1
    path = os.path.join(scratch, "compare.wav")
    cut_a, cut_b = [], []
    for at in starts:
        cut_a += a[at:at + span]
        cut_b += b[at:at + span]
    write_wav(path, cut_a, cut_b)
    wa = hear.analyse(path, "left", span, span, xmhear=xmhear) if starts else []
    wb = hear.analyse(path, "right", span, span, xmhear=xmhear) if starts else []
    n = min(len(wa), len(wb))
    if gain_db in ("fit", "first"):
        # "fit": the median level difference of the loud ticks; "first": the same over the ticks
        # before the tested side's second start of a sound (its first note), so a part that is
        # quieter later stays quieter.
        loud = max([r[1] for r in wa[:n]] + [r[1] for r in wb[:n]] + [-200.0]) - 20
        both = [i for i in range(n) if wa[i][1] > loud and wb[i][1] > loud]
        if gain_db == "first":
            notes = note_starts(a, scratch, xmhear=xmhear)
            first = [i for i in both if len(notes) < 2 or starts[i] + span <= notes[1]]
            both = first or both[:GAIN_TICKS]
        gaps = sorted(wa[i][1] - wb[i][1] for i in both)
        gain_db = gaps[len(gaps) // 2] if gaps else 0.0
    gain = gain_db or 0.0
    la = [r[1] for r in wa[:n]]
    lb = [r[1] + gain if r[1] > hear.SILENCE_DB else r[1] for r in wb[:n]]
    peak = max(la + lb + [-200.0])
    floor = peak - FLOOR_DB
    sounding = [max(la[i], lb[i]) >= floor for i in range(n)]
    level = [abs(max(la[i], floor) - max(lb[i], floor)) > level_db for i in range(n)]
    pitch, pitched = [], 0
    for i in range(n):
        pa, pb = wa[i][2], wb[i][2]
        heard = (pa > 0 and pb > 0 and wa[i][3] >= CLEAR and wb[i][3] >= CLEAR
                 and min(la[i], lb[i]) >= peak - PITCH_DB)
        pitched += heard and sounding[i]
        pitch.append(heard and abs(1200 * math.log2(pa / pb)) > PITCH_CENTS)
    # Timing: about each start of a sound on either side, on levels every 0.5 ms.
    path = os.path.join(scratch, "timing.wav")
    write_wav(path, a, b)
    ba = [r[1] for r in hear.analyse(path, "left", SPAN, BLOCK, xmhear=xmhear)]
    bb = [r[1] for r in hear.analyse(path, "right", SPAN, BLOCK, xmhear=xmhear)]
    m = min(len(ba), len(bb))
    ea = [max(v, floor) for v in ba[:m]]
    eb = [max(v + gain, floor) if v > hear.SILENCE_DB else floor for v in bb[:m]]
    timing = [False] * n
    for j in sorted(set(_attacks(ea, floor + 10) + _attacks(eb, floor + 10))):
        if _late(ea, eb, j) and n:
            # The tick the rise lands in (block j's level ends at its last frame).
            i = int(math.floor((j * BLOCK + SPAN - origin) / tick))
            timing[min(n - 1, max(0, i))] = True
    return Comparison(lag, gain, sounding, level, pitch, timing, pitched)


def window_levels_dbfs(left, right, window=RATE // 100):
    """Level in dBFS of each 10 ms window, the louder channel's."""
    out = []
    for start in range(0, min(len(left), len(right)) - window + 1, window):
        level = max(rms(left[start:start + window]), rms(right[start:start + window]))
        out.append(20 * math.log10(max(level, 1.0) / 32768))
    return out


def silence(left, right):
    """(passes, loudest level in dBFS, share of loud windows): quiet but for pops."""
    levels = window_levels_dbfs(left, right)
    if not levels:
        return True, -96.0, 0.0
    loud = [v > SILENT_DBFS for v in levels]
    run = longest = 0
    for flag in loud:
        run = run + 1 if flag else 0
        longest = max(longest, run)
    share = sum(loud) / len(loud)
    return longest <= POP_WINDOWS and share <= 0.05, max(levels), share


def steadiness(left, right, skip_ms=100):
    """Spread in dB (highest minus lowest 20 ms level) of the mix after its first and before its
    last skip_ms: a sound whose two parts drift apart in phase swells and fades."""
    mono = [(l + r) / 2 for l, r in zip(left, right)]
    skip = RATE * skip_ms // 1000
    body = mono[skip:len(mono) - skip]
    levels = [20 * math.log10(max(rms(body[i:i + WINDOW]), 1.0))
              for i in range(0, len(body) - WINDOW + 1, WINDOW)]
    return (max(levels) - min(levels)) if levels else 0.0


def onsets(left, right, below_loudest_db=20.0, gap_windows=3):
    """Times in seconds where the sound starts after at least gap_windows quiet 10 ms windows. A
    window sounds when it is within below_loudest_db of the render's loudest: players mix at
    different levels, and a fixed threshold heard a sample's quiet lead-in as a word of its own in
    a render 3 dB louder."""
    levels = window_levels_dbfs(left, right)
    threshold_dbfs = (max(levels) if levels else -96.0) - below_loudest_db
    out, quiet = [], gap_windows
    for i, v in enumerate(levels):
        if v > threshold_dbfs:
            if quiet >= gap_windows:
                out.append(i / 100.0)
            quiet = 0
        else:
            quiet += 1
    return out


def pan_right_share(left, right, margin_db=9.0):
    """Share of the sounding 20 ms windows whose left level is not at least margin_db below the
    right one."""
    n = min(len(left), len(right))
    levels = [(rms(left[i:i + WINDOW]), rms(right[i:i + WINDOW])) for i in range(0, n - WINDOW + 1, WINDOW)]
    peak = max([r for _, r in levels] + [1.0])
    sounding = [(l, r) for l, r in levels if max(l, r) > peak * 0.1]
    bad = [1 for l, r in sounding if 20 * math.log10(max(l, 1.0) / max(r, 1.0)) > -margin_db]
    return (len(bad) / len(sounding)) if sounding else 1.0


def note_starts(signal, scratch, xmhear=None):
    """Frames where a sound starts in signal (a rise of ATTACK_DB within 10 ms to within FLOOR_DB
    of the loudest, at least 100 ms after the last): the first 0.5 ms block there that reaches
    half the level of the 10 ms after it."""
    # Silence before it, so that a sound starting on the first frame starts too.
    signal = [0] * SPAN + list(signal)
    path = os.path.join(scratch, "starts.wav")
    write_wav(path, signal, signal)
    levels = [r[1] for r in hear.analyse(path, "left", SPAN, BLOCK, xmhear=xmhear)]
    floor = max(levels + [-200.0]) - FLOOR_DB
    out = []
    for j in _attacks([max(v, floor) for v in levels], floor + 10):
        lo = j * BLOCK
        after = rms(signal[lo + SPAN - BLOCK:lo + 2 * SPAN])
        at = lo + SPAN - BLOCK
        for k in range(lo, lo + SPAN, BLOCK):
            if rms(signal[k:k + BLOCK]) >= 0.5 * after:
                at = k
                break
        if not out or at - out[-1] >= RATE // 10:
            out.append(at)
    return [max(0, at - SPAN) for at in out]
