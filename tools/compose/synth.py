"""Sound synthesis from code: every sample of the song is made here.

Each generator returns a list of floats; `quantise` turns them into 8- or 16-bit integers
scaled to a chosen peak. Only IEEE-exact arithmetic and our own dmath/prng are used."""

from dmath import sin, exp, iround, power, TWO_PI, PI
from prng import XorShift32


def quantise(signal, bits, peak):
    """Scale so the largest magnitude becomes `peak` (0..1 of full scale) and round."""
    top = max(abs(v) for v in signal) or 1.0
    full = 127 if bits == 8 else 32767
    gain = peak * full / top
    return [max(-full - 1, min(full, iround(v * gain))) for v in signal]


def decay(t, half_life):
    """Amplitude falling to one half every `half_life` frames."""
    return exp(-0.6931471805599453 * t / half_life)


def lowpass(signal, a):
    """One-pole low-pass; a in (0, 1], larger is brighter."""
    out, y = [], 0.0
    for x in signal:
        y += a * (x - y)
        out.append(y)
    return out


def highpass(signal, a):
    low = lowpass(signal, a)
    return [x - l for x, l in zip(signal, low)]


def without_dc(signal):
    """The signal less its mean: an offset only eats headroom and clicks at note ends."""
    m = sum(signal) / len(signal)
    return [v - m for v in signal]


def fade_tail(signal, frames):
    """A linear fade over the last `frames` frames, ending on zero: a one-shot sample that
    stops short of zero clicks where it ends."""
    n = len(signal)
    return [v * min(1.0, (n - 1 - i) / frames) for i, v in enumerate(signal)]


def noise(n, seed):
    g = XorShift32(seed)
    return [g.uniform() for _ in range(n)]


def kick(n=3000, rate=22050.0, drive=1.6):
    """Sine with a falling pitch and a short noise click, driven into a soft saturation: more
    body under the same peak, so it stands over the bass."""
    out, phase = [], 0.0
    click = lowpass(noise(60, 11), 0.5)
    for i in range(n):
        f = 48.0 + 130.0 * decay(i, 500.0)
        phase += TWO_PI * f / rate
        amp = decay(i, 1100.0) * min(1.0, i / 20.0 + 0.05)
        v = sin(phase) * amp
        if i < 60:
            v += click[i] * (1.0 - i / 60.0) * 0.5
        out.append(drive * v / (1.0 + drive * abs(v)))
    return out


def snare(n=3600, rate=22050.0, drive=2.5):
    """Two damped body tones plus high-passed noise with a slower tail, driven into a soft
    saturation: a dense crack that holds its own in a full mix."""
    hiss = highpass(noise(n, 23), 0.35)
    out = []
    for i in range(n):
        body = (sin(TWO_PI * 185.0 * i / rate) * 0.6 + sin(TWO_PI * 330.0 * i / rate) * 0.35)
        body *= decay(i, 520.0)
        v = (body + hiss[i] * 0.9 * decay(i, 1300.0)) * min(1.0, i / 8.0 + 0.1)
        out.append(drive * v / (1.0 + drive * abs(v)))
    return out


def hat(n=1500, rate=22050.0):
    """High-passed noise with a few square-ish metallic partials, fast decay."""
    hiss = highpass(highpass(noise(n, 37), 0.5), 0.5)
    out = []
    for i in range(n):
        metal = 0.0
        for f in (5270.0, 7040.0, 8610.0):
            metal += 1.0 if sin(TWO_PI * f * i / rate) > 0 else -1.0
        v = (hiss[i] + metal * 0.06) * decay(i, 320.0)
        out.append(v)
    return out


def crash(n=6400, rate=16537.5, end_db=-54.0):
    """Bright noise with a burst at the start; its level falls slowly at first and faster
    towards the end, where it arrives at `end_db`: the one-shot dies out, nothing is cut.
    No loop, so no noise pattern repeats audibly."""
    hiss = highpass(noise(n, 41), 0.5)
    out = []
    for i, x in enumerate(hiss):
        t = i / n
        level_db = end_db * (0.55 * t + 0.45 * t * t)
        burst = 1.0 + 0.8 * decay(i, 200.0)
        out.append(x * burst * exp(level_db * 0.11512925464970229))   # dB -> amplitude
    return out


def tom(n=2600, rate=22050.0):
    out, phase = [], 0.0
    for i in range(n):
        f = 95.0 + 70.0 * decay(i, 900.0)
        phase += TWO_PI * f / rate
        out.append((sin(phase) + 0.2 * sin(2 * phase)) * decay(i, 900.0) * min(1.0, i / 10.0 + 0.1))
    return out


def additive_cycle(length, harmonics, phase_of=None):
    """One period of `length` frames built from (harmonic, amplitude) pairs."""
    out = []
    for i in range(length):
        v = 0.0
        for k, a in harmonics:
            ph = 0.0 if phase_of is None else phase_of(k)
            v += a * sin(TWO_PI * k * i / length + ph)
        out.append(v)
    return out


def morph_cycles(length, cycles, bright, dark):
    """`cycles` periods whose spectrum moves from `bright` to `dark`, then one `dark` period
    (the loop). Harmonic lists are (k, amplitude)."""
    out = []
    ks = sorted(set(k for k, _ in bright) | set(k for k, _ in dark))
    b, d = dict(bright), dict(dark)
    for c in range(cycles + 1):
        w = min(1.0, c / cycles)
        mix = [(k, b.get(k, 0.0) * (1.0 - w) + d.get(k, 0.0) * w) for k in ks]
        out += additive_cycle(length, mix)
    return out


def saw_harmonics(count, tilt=1.0):
    return [(k, 1.0 / power(k, tilt)) for k in range(1, count + 1)]


def detuned_pad(cycles=96, frames_per_cycle=24, top_harmonic=11):
    """Three band-limited saws at cycles-1, cycles and cycles+1 periods per loop: a chorus
    that repeats exactly at the loop point."""
    length = cycles * frames_per_cycle
    out = [0.0] * length
    for n, amp in ((cycles - 1, 0.5), (cycles, 1.0), (cycles + 1, 0.5)):
        for k in range(1, top_harmonic + 1):
            a = amp / k
            ph = 0.7 * k * n  # spread the phases so the sum stays smooth
            step = TWO_PI * k * n / length
            for i in range(length):
                out[i] += a * sin(step * i + ph)
    return out


def fm_bell(attack_frames, period, ratio_num=7, ratio_den=2, index_hi=4.0, index_lo=1.2):
    """FM bell whose index falls over the attack; then a 2-period loop at the low index
    (ratio 7/2 repeats every two carrier periods)."""
    loop = period * ratio_den
    n = attack_frames + loop
    out = []
    for i in range(n):
        if i < attack_frames:
            idx = index_lo + (index_hi - index_lo) * decay(i, attack_frames / 5.0)
            # settle exactly on the loop's index at the loop point
            idx -= (index_hi - index_lo) * decay(attack_frames, attack_frames / 5.0) * i / attack_frames
        else:
            idx = index_lo
        t = TWO_PI * i / period
        out.append(sin(t + idx * sin(t * ratio_num / ratio_den)))
    return out, attack_frames, loop


def fm_cycle(length, cycles, index_hi, index_lo, ratio=2):
    """Harmonic FM: `cycles` periods with a falling index, then one loop period."""
    out = []
    for c in range(cycles + 1):
        w = min(1.0, c / cycles)
        idx = index_hi + (index_lo - index_hi) * w
        for i in range(length):
            t = TWO_PI * i / length
            out.append(sin(t + idx * sin(ratio * t)))
    return out


def karplus_period(period):
    """The frames one turn of `karplus` really takes: each value is averaged with the one
    after it, which has not been updated yet, so the loop is half a frame shorter than its
    line."""
    return period - 0.5


def karplus(n, period, seed, damping=0.996):
    """Plucked string: a delay line of `period` frames filled with noise, averaged as it runs
    (it sounds at karplus_period(period))."""
    g = XorShift32(seed)
    line = [g.uniform() for _ in range(period)]
    line = without_dc(lowpass(line, 0.6))      # the loop keeps any offset forever
    out = []
    for i in range(n):
        j = i % period
        v = line[j]
        nxt = line[(j + 1) % period]
        line[j] = damping * 0.5 * (v + nxt)
        out.append(v)
    return out


def air(n, seed):
    """Breathy band of noise: low-passed twice, high-passed once. Made for a quarter of the
    drums' rate (the band is low), so its loop lasts four times as long and does not pulse."""
    return highpass(lowpass(lowpass(noise(n, seed), 0.55), 0.55), 0.115)


def formant_harmonics(f0, formants, tilt, top_harmonic):
    """(k, amplitude) of a vowel's harmonics: resonance peaks (centre Hz, width Hz, gain)."""
    harmonics = []
    k = 1
    while k * f0 < 4000.0 and k <= top_harmonic:
        f = k * f0
        a = 0.0
        for centre, width, gain in formants:
            d = (f - centre) / width
            a += gain / (1.0 + d * d)
        harmonics.append((k, a / power(k, tilt)))
        k += 1
    return harmonics


def ensemble(cycles, frames_per_cycle, harmonics):
    """Three voices of one timbre at cycles-1, cycles and cycles+1 periods per loop, the outer
    two softer: a section rather than one singer, repeating exactly at the loop point."""
    length = cycles * frames_per_cycle
    out = [0.0] * length
    for v, (n, amp) in enumerate(((cycles - 1, 0.7), (cycles, 1.0), (cycles + 1, 0.7))):
        for k, a in harmonics:
            ph = 0.9 * k * k + 2.1 * v      # each voice its own phases: no shared peaks
            step = TWO_PI * k * n / length
            for i in range(length):
                out[i] += amp * a * sin(step * i + ph)
    return out
