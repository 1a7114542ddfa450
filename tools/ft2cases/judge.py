"""The scoreboard's measures on rendered stereo frames: two signals compared by their level and
pitch in short windows (equal channels), quiet, a steady level, and when sounds start.

The equal-channel comparison does not compare samples: the reference channel is a recording of
another player's output, resampled again on playback, so the phase drifts. It compares what a
listener hears: the level of each 20 ms window and a count of its zero crossings (a pitch
measure), after aligning the two signals in time."""
import math

RATE = 44100
WINDOW = 882            # 20 ms: about one tick at the usual tempo
FLOOR_DB = 30.0         # windows this far below the loudest are "quiet" and compared as such
LEVEL_DB = 3.0          # a window differs when its level is further apart than this...
PITCH_SHARE = 0.15      # ...or its crossing count differs by more than this share
PITCH_DB = 20.0         # pitch is compared only where both windows are within this of the loudest
PITCH_MAX = 150         # ...and below this many crossings (3.7 kHz): above, resampling and
                        # 8-bit grain decide the count, not the note
MAX_LAG_MS = 20         # the recording may be this far ahead or behind
SILENT_DBFS = -40.0     # a window of a silent case is loud above this
POP_WINDOWS = 3         # ...and a run of up to this many 10 ms windows is a pop, allowed


def rms(values):
    if not values:
        return 0.0
    mean = sum(values) / len(values)
    return math.sqrt(sum((v - mean) ** 2 for v in values) / len(values))


def features(signal):
    """Per window: level (RMS about the mean) and crossings of a band of ±0.3 RMS about the mean
    (the band keeps noise and resampling grain from counting as crossings)."""
    out = []
    for start in range(0, len(signal) - WINDOW + 1, WINDOW):
        w = signal[start:start + WINDOW]
        mean = sum(w) / WINDOW
        level = math.sqrt(sum((v - mean) ** 2 for v in w) / WINDOW)
        band = 0.3 * level
        crossings, state = 0, 0
        for v in w:
            v -= mean
            if v > band:
                if state < 0:
                    crossings += 1
                state = 1
            elif v < -band:
                if state > 0:
                    crossings += 1
                state = -1
        out.append((level, crossings))
    return out


def _envelope(signal, step):
    return [math.sqrt(sum(v * v for v in signal[i:i + step]) / step)
            for i in range(0, len(signal) - step + 1, step)]


def best_lag(a, b):
    """The shift in frames of b against a (b[i + lag] ~ a[i]) that best matches their 1 ms level
    envelopes, within ±MAX_LAG_MS."""
    step = RATE // 1000
    ea, eb = _envelope(a, step), _envelope(b, step)
    n = min(len(ea), len(eb))
    if n == 0:
        return 0
    la = [math.log(v + 50) for v in ea[:n]]
    lb = [math.log(v + 50) for v in eb[:n]]
    best = None
    for lag in range(-MAX_LAG_MS, MAX_LAG_MS + 1):
        lo, hi = max(0, -lag), min(n, n - lag)
        if hi - lo < n // 2:
            continue
        score = sum(abs(la[i] - lb[i + lag]) for i in range(lo, hi)) / (hi - lo)
        if best is None or score < best[0] - 1e-9:
            best = (score, lag)
    return 0 if best is None else best[1] * step


def compare(a, b, gain_db=None, level_db=LEVEL_DB):
    """Share (0..1) of the sounding windows where b differs from a, and the count of sounding
    windows. With gain_db None the two are taken at the same gain; otherwise b is scaled by it.
    level_db: how far apart two windows' levels may be."""
    lag = best_lag(a, b)
    if lag > 0:
        b = b[lag:]
    elif lag < 0:
        a = a[-lag:]
    fa, fb = features(a), features(b)
    n = min(len(fa), len(fb))
    if n == 0:
        return 0.0, 0
    scale = 10 ** ((gain_db or 0.0) / 20)
    fb = [(level * scale, crossings) for level, crossings in fb[:n]]
    fa = fa[:n]
    peak = max([f[0] for f in fa] + [f[0] for f in fb] + [1.0])
    floor = peak * 10 ** (-FLOOR_DB / 20)
    pitch_floor = peak * 10 ** (-PITCH_DB / 20)

    def db(level):
        return 20 * math.log10(max(level, floor))

    def pitch_off(i):
        la, ca = fa[i]
        if min(la, fb[i][0]) <= pitch_floor or ca > PITCH_MAX or fb[i][1] > PITCH_MAX:
            return False
        def off(j):
            gap = abs(ca - fb[j][1])
            return 0.0 if gap <= 2 else gap / max(ca, fb[j][1])
        return min(off(j) for j in range(max(0, i - 1), min(n, i + 2))) > PITCH_SHARE

    sounds = [max(fa[i][0], fb[i][0]) >= floor for i in range(n)]
    differs = [sounds[i] and (pitch_off(i) or min(abs(db(fa[i][0]) - db(fb[j][0]))
                                                  for j in range(max(0, i - 1), min(n, i + 2))) > level_db)
               for i in range(n)]
    # A wrong behaviour lasts: a lone differing window is an attack, a cut or a volume ramp
    # landing a little apart, which the cases allow.
    bad = sum(1 for i in range(n) if differs[i] and ((i > 0 and differs[i - 1]) or (i + 1 < n and differs[i + 1])))
    sounding = sum(sounds)
    return bad / sounding if sounding else 0.0, sounding


def gain_between(a, b):
    """The gain in dB that brings b's level to a's: the median over windows where both sound."""
    fa, fb = features(a), features(b)
    n = min(len(fa), len(fb))
    peak = max([f[0] for f in fa[:n]] + [1.0])
    diffs = sorted(20 * math.log10(fa[i][0] / fb[i][0]) for i in range(n)
                   if fa[i][0] > peak * 0.1 and fb[i][0] > 1.0)
    return diffs[len(diffs) // 2] if diffs else 0.0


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
    fl, fr = features(left), features(right)
    n = min(len(fl), len(fr))
    peak = max([f[0] for f in fr[:n]] + [1.0])
    sounding = [i for i in range(n) if max(fl[i][0], fr[i][0]) > peak * 0.1]
    bad = [i for i in sounding
           if 20 * math.log10(max(fl[i][0], 1.0) / max(fr[i][0], 1.0)) > -margin_db]
    return (len(bad) / len(sounding)) if sounding else 1.0
