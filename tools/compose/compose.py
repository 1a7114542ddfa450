#!/usr/bin/env python3
"""Composes "Quillmere" and writes it as an XM module.

    python3 tools/compose/compose.py -o assets/quillmere.xm

The output is the same bytes on every run and every machine: all sounds are synthesised
with our own portable maths and seeded noise, and the score is plain data."""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import instruments  # noqa: E402
import music        # noqa: E402
from xmfile import module_bytes  # noqa: E402

MODULE_SIZE = 97400
MODULE_NAME = "Quillmere"
TRACKER_NAME = "Quillmere composer"
DEFAULT_SPEED = 6
DEFAULT_TEMPO = 125
RESTART = 0
BELL_FRAMES_MIN, BELL_FRAMES_MAX = 1500, 20000


def render(bell_attack):
    patterns, orders = music.build_patterns()
    clashes = music.harmony_clashes(patterns)
    if clashes:
        raise SystemExit("compose: %d held notes clash with their chord, first %s"
                         % (len(clashes), clashes[0]))
    rubs = music.semitone_rubs(patterns)
    if rubs:
        raise SystemExit("compose: %d rubs between instruments, first %s" % (len(rubs), rubs[0]))
    ins = instruments.build_instruments(bell_attack)
    for n, i in enumerate(ins, 1):
        i.sample.volume = music.scale_volume(i.sample.volume, music.GAIN.get(n, 1.0) * music.MIX)
    data = module_bytes(MODULE_NAME, TRACKER_NAME, music.CHANNELS, orders, RESTART,
                        patterns, ins, DEFAULT_SPEED, DEFAULT_TEMPO)
    return data, patterns, orders, ins


def compose():
    """The bell's attack (an 8-bit sample) is the one free length: every other part of
    the module is fixed by the score, so the attack takes exactly the bytes left over."""
    probe, _, _, _ = render(BELL_FRAMES_MIN)
    attack = BELL_FRAMES_MIN + MODULE_SIZE - len(probe)
    if not BELL_FRAMES_MIN <= attack <= BELL_FRAMES_MAX:
        raise SystemExit("compose: score needs %d bytes, the bell attack would be %d frames"
                         % (len(probe), attack))
    data, patterns, orders, ins = render(attack)
    assert len(data) == MODULE_SIZE
    return data, patterns, orders, ins, attack


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-o", "--output", required=True, help="where to write the module")
    ap.add_argument("-v", "--verbose", action="store_true", help="print a size breakdown")
    args = ap.parse_args(argv)
    data, patterns, orders, ins, attack = compose()
    if args.verbose:
        for i, p in enumerate(patterns):
            print("pattern %2d: %4d bytes packed" % (i, len(p.pack())))
        for i in ins:
            print("instrument %-12s %6d bytes of sample" % (i.name, i.sample.byte_size()))
        print("bell attack %d frames; orders %s" % (attack, orders))
    try:
        with open(args.output, "wb") as f:
            f.write(data)
    except OSError as e:
        sys.stderr.write("compose: cannot write %s: %s\n" % (args.output, e.strerror))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
