#!/usr/bin/env python3
"""Developer aid: order start times of the composed song and, for a rendered 16-bit
stereo WAV, the peak and RMS level of every order and section.

    python3 tools/compose/analyse.py [render.wav]"""

import array
import math
import os
import sys
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import compose   # noqa: E402
import music     # noqa: E402
import timeline  # noqa: E402

SECTIONS = [("intro", 0, 4), ("theme A", 4, 8), ("theme B", 8, 12), ("theme A again", 12, 16),
            ("breakdown", 16, 20), ("section C", 20, 24), ("theme B return", 24, 28),
            ("theme A return", 28, 34), ("outro", 34, 38), ("ending", 38, 39)]


def db(x):
    return 20 * math.log10(x) if x > 0 else -999.0


def main():
    data, patterns, orders, ins, attack = compose.compose()
    starts, end = timeline.order_starts(patterns, orders, compose.DEFAULT_SPEED,
                                        compose.DEFAULT_TEMPO, music.CHANNELS)
    rate = timeline.MIX_RATE
    print("song length %.2f s; order 38 starts at %.2f s and lasts %.2f s"
          % (end / rate, starts[38] / rate, (end - starts[38]) / rate))
    if len(sys.argv) < 2:
        for i, s in enumerate(starts):
            print("order %2d pattern %2d at %7.2f s" % (i, orders[i], s / rate))
        return
    w = wave.open(sys.argv[1])
    assert w.getsampwidth() == 2 and w.getnchannels() == 2
    pcm = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        pcm.byteswap()
    frames = len(pcm) // 2
    print("render: %.2f s" % (frames / w.getframerate()))
    bounds = starts + [end]

    def stats(a, b):
        seg = pcm[2 * a:2 * min(b, frames)]
        if not seg:
            return 0, 0
        peak = max(max(seg), -min(seg))
        rms = math.sqrt(sum(v * v for v in seg) / len(seg))
        return peak / 32768.0, rms / 32768.0
    for name, a, b in SECTIONS:
        pk, rms = stats(bounds[a], bounds[b])
        print("%-16s %6.1f-%6.1f s  peak %6.1f dBFS  rms %6.1f dBFS"
              % (name, bounds[a] / rate, bounds[b] / rate, db(pk), db(rms)))
    s38 = starts[38]
    for t in range(0, 14):
        pk, rms = stats(s38 + t * rate, s38 + (t + 1) * rate)
        print("  ending second %2d: peak %6.1f dBFS rms %6.1f dBFS" % (t, db(pk), db(rms)))


if __name__ == "__main__":
    main()
