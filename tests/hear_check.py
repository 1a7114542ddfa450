#!/usr/bin/env python3
"""xmhear on synthetic sounds whose pitch and level are known: clean tones (sine, saw, square, an
8-bit chip wave played back by linear interpolation at a step that is no fraction of a frame)
from 50 Hz to 5 kHz must come out within 1 cent when the window holds three periods; a tone 10
cents higher must always read 10 cents higher; noise must have no pitch; levels must be within
0.1 dB of the RMS the sound was made with; silence reads -200. Run by ctest with XMHEAR set."""
import array
import math
import os
import random
import sys
import tempfile
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "hear"))
import hear  # noqa: E402

RATE = 44100
failures = []


def check(ok, text):
    if not ok:
        failures.append(text)


def write_wav(path, left, right=None, rate=RATE):
    frames = array.array("h")
    for i, v in enumerate(left):
        frames.append(max(-32768, min(32767, int(round(v)))))
        if right is not None:
            frames.append(max(-32768, min(32767, int(round(right[i])))))
    if sys.byteorder != "little":
        frames.byteswap()
    with wave.open(path, "wb") as w:
        w.setnchannels(1 if right is None else 2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames.tobytes())


# A 32-value 8-bit wave (one cycle: a pulse on a ramp), the kind of loop chip music plays.
CHIP = [(90 if i < 12 else -90) + 2 * i - 31 for i in range(32)]


def tone(kind, hz, frames, amplitude=12000.0, start_phase=0.137):
    """A clean tone, amplitude about `amplitude`. saw and square are band-limited (their partials
    up to 20 kHz): a saw sampled as it is would alias into partials that are no harmonics, which
    no player's output has. chip is a 32-value 8-bit wave played by linear interpolation, as a
    player plays a sample (its folded partials are the player's own)."""
    out = []
    if kind == "chip":
        step = hz * len(CHIP) / RATE
        for i in range(frames):
            pos = (start_phase * len(CHIP) + i * step) % len(CHIP)
            k = int(pos)
            out.append(amplitude * (CHIP[k] + (CHIP[(k + 1) % len(CHIP)] - CHIP[k]) * (pos - k)) / 128.0)
        return out
    partials = [(1, 1.0)] if kind == "sine" else \
        [(k, 2 / (math.pi * k)) for k in range(1, int(20000 / hz) + 1)
         if kind == "saw" or k % 2] if True else []
    if kind == "square":
        partials = [(k, 2 * a) for k, a in partials]
    w = 2 * math.pi * hz / RATE
    for i in range(frames):
        out.append(amplitude * sum(a * math.sin(k * (w * i + 2 * math.pi * start_phase)) for k, a in partials))
    return out


def cents(a, b):
    return 1200 * math.log2(a / b)


def window_for(hz):
    """The window the judge would pick: at least three periods and at least 882 frames."""
    return max(882, int(math.ceil(3.2 * RATE / hz)))


def pitches(path, window, channel="left"):
    return hear.analyse(path, channel=channel, window=window, hop=window // 2)


with tempfile.TemporaryDirectory() as scratch:
    path = os.path.join(scratch, "tone.wav")
    worst = 0.0
    for kind in ("sine", "saw", "square", "chip"):
        for hz in (50.0, 61.7, 110.0, 220.0, 261.63, 440.0, 523.25, 1000.0, 1318.5, 2093.0, 3520.0, 4186.0, 5000.0):
            window = window_for(hz)
            for detune in (0.0, 10.0):
                f = hz * 2 ** (detune / 1200)
                write_wav(path, tone(kind, f, window * 4))
                rows = pitches(path, window)
                check(len(rows) >= 6, "%s %.1f Hz: only %d windows" % (kind, f, len(rows)))
                for frame, level, pitch, clarity in rows:
                    if pitch <= 0:
                        failures.append("%s %.2f Hz window %d: no pitch (clarity %.3f)" % (kind, f, frame, clarity))
                        continue
                    error = abs(cents(pitch, f))
                    worst = max(worst, error)
                    # Ten cents apart must read as such: the error is far below half of it.
                    check(error < 1.0, "%s %.2f Hz window %d: %.3f Hz, %.2f cents off" % (kind, f, frame, pitch, error))
    print("worst pitch error on clean tones: %.3f cents" % worst)

    # 10 cents up is always heard as 9..11 cents up, window by window.
    for kind, hz in (("saw", 130.81), ("chip", 392.0), ("square", 1760.0)):
        window = window_for(hz)
        write_wav(path, tone(kind, hz, window * 4))
        low = pitches(path, window)
        write_wav(path, tone(kind, hz * 2 ** (10 / 1200), window * 4))
        high = pitches(path, window)
        for a, b in zip(low, high):
            gap = cents(b[2], a[2]) if a[2] > 0 and b[2] > 0 else 0.0
            check(9.0 < gap < 11.0, "%s %.1f Hz: 10 cents read as %.2f" % (kind, hz, gap))

    # A tone with two octaves' worth of harmonics stays at its fundamental (no octave errors):
    # a strong second harmonic, and a weak fundamental under a strong third.
    for partials in ([(1, 1.0), (2, 0.9)], [(1, 0.3), (2, 0.5), (3, 1.0)]):
        hz = 220.0
        write_wav(path, [8000 * sum(a * math.sin(2 * math.pi * k * hz * i / RATE) for k, a in partials)
                         for i in range(882 * 4)])
        for row in pitches(path, 882):
            check(row[2] > 0 and abs(cents(row[2], hz)) < 1.0, "partials %s: read %.2f Hz" % (partials, row[2]))

    # Noise: no pitch, and its clarity low.
    rng = random.Random(7)
    write_wav(path, [rng.gauss(0, 6000) for _ in range(44100)])
    for row in pitches(path, 882):
        check(row[2] == 0.0 and row[3] < 0.75,
              "noise window %d: pitch %.1f Hz clarity %.3f" % (row[0], row[2], row[3]))

    # Levels: the RMS the window holds, in dB of full scale; silence -200.
    for amplitude in (30000.0, 3000.0, 100.0):
        write_wav(path, tone("sine", 441.0, 8820, amplitude))   # whole periods in each window
        expected = 20 * math.log10(amplitude / math.sqrt(2) / 32768)
        for row in hear.analyse(path, window=882):
            check(abs(row[1] - expected) < 0.1, "sine amplitude %g: %.2f dBFS, expected %.2f" % (amplitude, row[1], expected))
    write_wav(path, [0.0] * 4000 + [5000.0] * 4000)   # silence, then a constant (DC: level, no pitch)
    rows = hear.analyse(path, window=1000)
    check(rows[0][1] == hear.SILENCE_DB and rows[0][2] == 0, "silence read as %s" % (rows[0],))
    dc = 20 * math.log10(5000 / 32768)
    check(abs(rows[-1][1] - dc) < 0.1 and rows[-1][2] == 0, "a constant read as %s" % (rows[-1],))

    # Channels and frame ranges: left, right and their mean are each heard; start/end bound them.
    left = tone("saw", 300.0, 8820)
    right = tone("sine", 450.0, 8820)
    write_wav(path, left, right)
    for channel, hz in (("left", 300.0), ("right", 450.0)):
        rows = hear.analyse(path, channel=channel, window=882)
        check(len(rows) == 10 and all(abs(cents(r[2], hz)) < 1 for r in rows), "channel %s: %s" % (channel, rows[:2]))
    rows = hear.analyse(path, channel="mix", window=882, hop=441, start=1000, end=5000)
    check([r[0] for r in rows] == list(range(1000, 5000 - 882 + 1, 441)), "start/end/hop frames: %s" % [r[0] for r in rows])
    # The mix of 300 and 450 Hz repeats at 150 Hz.
    check(all(abs(cents(r[2], 150.0)) < 1 for r in rows), "mix: %s" % rows[:2])

    # Any rate: a 1 kHz tone in a 22,050 Hz file.
    write_wav(path, [9000 * math.sin(2 * math.pi * 1000 * i / 22050) for i in range(4410)], rate=22050)
    rows = hear.analyse(path, window=441)
    check(all(abs(cents(r[2], 1000.0)) < 1 for r in rows), "22050 Hz file: %s" % rows[:2])

    # Damaged input is refused, not crashed on.
    with open(path, "wb") as f:
        f.write(b"RIFF\x10\0\0\0WAVEfmt ")
    try:
        hear.analyse(path)
        failures.append("a truncated file was accepted")
    except hear.HearError:
        pass

for text in failures[:int(os.environ.get("SHOW", "40"))]:
    print("FAIL:", text)
print("hear_check: %d failures" % len(failures))
sys.exit(1 if failures else 0)
