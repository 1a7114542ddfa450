"""Writes the small modules that the player's end-to-end test plays, into the folder given.

  one.xm      2 channels, 2 orders of 16 rows at speed 6, 125 BPM: 32 rows, 169,344 frames
  two.xm      3 channels, a pattern loop and a jump back, speed 4, 150 BPM
  solo.xm     only channel 1 sounds, a held note on every order; 4 orders of 64 rows
  damaged.xm  the header of one.xm claiming 200 channels: the loader refuses it
  tempo253.xm one order of 64 rows at speed 1, 253 BPM: a tick of 435.77 frames, which a rounded
              tick model makes 436 and a truncated one 435 (0.23 % apart)
"""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "compose"))
import xmfile  # noqa: E402

C4 = 49


def tone(name, period, frames=4096, amplitude=9000):
    data = [int(amplitude * math.sin(2 * math.pi * i / period)) for i in range(frames)]
    sample = xmfile.Sample(name, data, 16, loop=xmfile.LOOP_FORWARD, loop_start=0, loop_length=frames)
    return xmfile.Instrument(name, sample)


def one():
    patterns = []
    for p in range(2):
        pat = xmfile.Pattern(16, 2)
        for row in range(0, 16, 4):
            pat.cells[(row, 0)] = [C4 + row // 4 + p * 5, 1, 0, 0, 0]
            pat.cells[(row + 2, 1)] = [C4 + 7, 2, 0x30, 0, 0]
        patterns.append(pat)
    return xmfile.module_bytes("E2E one", "player test", 2, [0, 1], 0, patterns,
                               [tone("sine 64", 64), tone("sine 48", 48)], 6, 125)


def two():
    patterns = []
    a = xmfile.Pattern(8, 3)
    a.cells[(0, 0)] = [C4, 1, 0, 0, 0]
    a.cells[(0, 1)] = [C4 + 4, 1, 0x28, 0xE, 0x60]   # the loop starts here
    a.cells[(3, 1)] = [0, 0, 0, 0xE, 0x61]           # ... and plays twice
    a.cells[(4, 2)] = [C4 + 7, 1, 0x20, 0, 0]
    b = xmfile.Pattern(8, 3)
    b.cells[(0, 0)] = [C4 + 2, 1, 0, 0, 0]
    b.cells[(7, 2)] = [0, 0, 0, 0xB, 0x01]           # back to order 1: the end
    patterns = [a, b]
    return xmfile.module_bytes("E2E two", "player test", 3, [0, 1, 1], 0, patterns, [tone("sine 80", 80)], 4, 150)


def solo():
    patterns = []
    for p in range(4):
        pat = xmfile.Pattern(64, 2)
        pat.cells[(0, 0)] = [C4 + 3 * p, 1, 0, 0, 0]
        patterns.append(pat)
    return xmfile.module_bytes("E2E solo", "player test", 2, [0, 1, 2, 3], 0, patterns, [tone("solo", 56)], 6, 125)


def tempo253():
    pat = xmfile.Pattern(64, 1)
    pat.cells[(0, 0)] = [C4, 1, 0, 0, 0]
    return xmfile.module_bytes("E2E tempo 253", "player test", 1, [0], 0, [pat], [tone("tick", 60)], 1, 253)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    files = {"one.xm": one(), "two.xm": two(), "solo.xm": solo(), "tempo253.xm": tempo253()}
    damaged = bytearray(files["one.xm"])
    damaged[68:70] = (200).to_bytes(2, "little")
    files["damaged.xm"] = bytes(damaged)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
