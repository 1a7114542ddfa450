"""Measurements on renders by xmrender: the maths compose_check and mixstats share.

Standard library only, so the sums are kept to sampled windows: a radix-2 FFT in plain
Python costs a few milliseconds a window, a whole-song filter pass tens of seconds."""

import array
import cmath
import math
import os
import subprocess
import sys
import tempfile
from operator import mul

RATE = 44100


def render(xmrender, module, seconds):
    """Interleaved 16-bit stereo frames of `module` (bytes), as xmrender plays them."""
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "m.xm")
        out = os.path.join(tmp, "m.raw")
        with open(src, "wb") as f:
            f.write(module)
        subprocess.run([xmrender, src, "--raw", "--seconds", str(seconds), "-o", out],
                       check=True)
        pcm = array.array("h")
        with open(out, "rb") as f:
            pcm.frombytes(f.read())
    if sys.byteorder == "big":
        pcm.byteswap()
    return pcm


def sample_spans(module):
    """(offset, length) of each instrument's sample data, walking the XM headers."""
    u16 = lambda o: module[o] | module[o + 1] << 8
    u32 = lambda o: u16(o) | u16(o + 2) << 16
    pos = 60 + u32(60)
    for _ in range(u16(70)):
        pos += u32(pos) + u16(pos + 7)
    spans = []
    for _ in range(u16(72)):
        n = u16(pos + 27)
        pos += u32(pos)
        lengths = [u32(pos + 40 * k) for k in range(n)]
        pos += 40 * n
        spans.append((pos, sum(lengths)))
        pos += sum(lengths)
    return spans


def silenced(module, keep):
    """The module with the sample data of every instrument not in `keep` (1-based) zeroed:
    renders of complementary sets add up to the full one."""
    out = bytearray(module)
    for i, (o, n) in enumerate(sample_spans(module), 1):
        if i not in keep:
            out[o:o + n] = bytes(n)
    return bytes(out)


def energy(pcm, a, b):
    """Sum of squares of frames a..b (both sides)."""
    seg = pcm[2 * a:2 * b]
    return float(sum(map(mul, seg, seg)))


def db(ratio):
    return 10 * math.log10(ratio) if ratio > 0 else -999.0


def mono(pcm, a, n):
    """n frames of the mid signal from frame a, 0 past the end."""
    seg = pcm[2 * a:2 * (a + n)]
    out = [(seg[i] + seg[i + 1]) * 0.5 for i in range(0, len(seg) - 1, 2)]
    return out + [0.0] * (n - len(out))


_TWIDDLES = {}


def fft(x):
    """Radix-2 FFT of a real or complex list whose length is a power of two."""
    n = len(x)
    if n not in _TWIDDLES:
        bits = n.bit_length() - 1
        _TWIDDLES[n] = ([cmath.exp(-2j * math.pi * k / n) for k in range(n // 2)],
                        [int(format(i, "0%db" % bits)[::-1], 2) if bits else 0
                         for i in range(n)])
    tw, order = _TWIDDLES[n]
    a = [x[i] for i in order]
    size = 2
    while size <= n:
        half, step = size // 2, n // size
        ws = tw[::step][:half]
        for s in range(0, n, size):
            for k in range(half):
                t = ws[k] * a[s + k + half]
                u = a[s + k]
                a[s + k] = u + t
                a[s + k + half] = u - t
        size *= 2
    return a


def hann(n):
    return [0.5 - 0.5 * math.cos(2 * math.pi * i / n) for i in range(n)]


def power_spectrum(x, window):
    bins = fft([v * w for v, w in zip(x, window)])
    return [abs(c) ** 2 for c in bins[:len(x) // 2]]


def band_share(pcm, starts, n, lo, hi):
    """Share of the energy between lo and hi Hz in the windows of n frames at `starts`."""
    w = hann(n)
    band = total = 0.0
    for a in starts:
        ps = power_spectrum(mono(pcm, a, n), w)
        total += sum(ps[1:])
        band += sum(ps[int(math.ceil(lo * n / RATE)):int(hi * n / RATE) + 1])
    return band / total if total else 0.0


def band_energy(pcm, starts, n, lo, hi):
    """Energy between lo and hi Hz over the windows of n frames that start at `starts`
    (short tapers at both ends, so each window keeps its attack)."""
    taper = max(1, n // 16)
    w = [min(1.0, (i + 0.5) / taper, (n - i - 0.5) / taper) for i in range(n)]
    e = 0.0
    a_bin, b_bin = int(math.ceil(lo * n / RATE)), int(hi * n / RATE) + 1
    for a in starts:
        e += sum(power_spectrum(mono(pcm, a, n), w)[a_bin:b_bin])
    return e


def centroid(pcm, a, n=4096):
    """Power-weighted spectral centroid (Hz) of n frames from frame a: the weighting keeps
    an 8-bit sample's noise floor from pulling it up."""
    ps = power_spectrum(mono(pcm, a, n), hann(n))
    total = sum(ps[1:])
    return sum(k * p for k, p in enumerate(ps)) * RATE / n / total if total else 0.0


def _dft_mag(x, f):
    z = cmath.exp(-2j * math.pi * f / RATE)
    acc, zk = 0j, 1 + 0j
    for v in x:
        acc += v * zk
        zk *= z
    return abs(acc)


def pitch_cents(pcm, a, f0, n=4096, near=None):
    """Where the spectral peak near f0 lies, in cents from f0: a coarse search over +-100
    cents (or a climb from `near`), then a parabola through the best three."""
    w = hann(n)
    x = [v * ww for v, ww in zip(mono(pcm, a, n), w)]
    memo = {}

    def mag(c):
        if c not in memo:
            memo[c] = _dft_mag(x, f0 * 2 ** (c / 1200.0))
        return memo[c]
    best = int(round(near)) if near is not None else max(range(-100, 101, 10), key=mag)
    while True:
        step = max((best - 1, best, best + 1), key=mag)
        if step == best or abs(step) > 150:
            break
        best = step
    l, m, r = mag(best - 1), mag(best), mag(best + 1)
    d = l - 2 * m + r
    return best + (0.5 * (l - r) / d if d else 0.0)


def mean_pitch_cents(pcm, a, f0, n=65536):
    """The power-weighted mean frequency within 15 % of f0 (a band even in Hz, clear of the
    other harmonics) over n frames from a, in cents from f0. A vibrato's sidebands and a
    chorus's detuned voices lie evenly about the pitch they are heard at, so this is where
    the long window puts it."""
    ps = power_spectrum(mono(pcm, a, n), hann(n))
    lo = int(math.ceil(0.85 * f0 * n / RATE))
    hi = int(1.15 * f0 * n / RATE)
    band = ps[lo:hi + 1]
    mean = sum((lo + k) * p for k, p in enumerate(band)) / sum(band) * RATE / n
    return 1200 * math.log(mean / f0, 2)


def _peaks(ps, n, floor_ratio=1e-4, count=24):
    top = max(ps) if ps else 0.0
    found = [(ps[k], k) for k in range(2, len(ps) - 1)
             if ps[k] > ps[k - 1] and ps[k] >= ps[k + 1] and ps[k] > top * floor_ratio]
    found.sort(reverse=True)
    return [(k * RATE / n, math.sqrt(p)) for p, k in found[:count]]


def roughness(pcm, a, n=4096):
    """Sensory roughness of n frames from a: the spectral peaks taken pairwise through the
    Plomp-Levelt curve (Sethares' fit), over the squared sum of their amplitudes, so that
    a louder frame is not a rougher one. None for a frame that is near silence."""
    x = mono(pcm, a, n)
    if sum(v * v for v in x) / n < (32768 * 10 ** (-50 / 20)) ** 2:
        return None
    pk = _peaks(power_spectrum(x, hann(n)), n)
    r = 0.0
    for i in range(len(pk)):
        fi, ai = pk[i]
        for j in range(i + 1, len(pk)):
            fj, aj = pk[j]
            s = 0.24 / (0.0207 * min(fi, fj) + 18.96)
            df = abs(fi - fj)
            r += ai * aj * (math.exp(-3.5 * s * df) - math.exp(-5.75 * s * df))
    total = sum(amp * amp for _, amp in pk)
    return r / total if total else None
