#!/usr/bin/env python3
"""Checks the carried module: the composer regenerates it byte for byte, and the file is a
well-formed XM with the facts the program relies on (size, counts, table, speed, tempo),
true header and packed sizes, loops inside their samples, and an ending order long enough
that the song never wraps while the program still plays. The song's loudness, peak, clipping
and offset are measured on the exact render by xmrender (QM_XMRENDER), and the score is held
free of notes that clash with their chords."""

import array
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODULE = os.path.join(ROOT, "assets", "quillmere.xm")
COMPOSER = os.path.join(ROOT, "tools", "compose", "compose.py")

MIX_RATE = 44100


def u8(b, o):
    return b[o]


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


class ParsedXm:
    """Walks the whole file, checking every size field against what really follows."""

    def __init__(self, data):
        self.data = data
        self.errors = []
        self.end = -1
        try:
            self.parse(data)
        except (IndexError, struct.error):
            self.errors.append("the file ends inside a structure its headers announce")

    def parse(self, d):
        self.signature = d[0:17]
        self.name = d[17:37].rstrip(b"\0 ")
        self.marker = d[37]
        self.version = u16(d, 58)
        self.header_size = u32(d, 60)
        (self.song_length, self.restart, self.channels, self.pattern_count,
         self.instrument_count, self.flags, self.speed, self.tempo) = struct.unpack_from("<8H", d, 64)
        self.orders = list(d[80:80 + 256])
        pos = 60 + self.header_size
        self.patterns = []
        for _ in range(self.pattern_count):
            hlen, packing, rows, packed = struct.unpack_from("<IBHH", d, pos)
            if hlen != 9 or packing != 0:
                self.errors.append("pattern header at %d: length %d packing %d" % (pos, hlen, packing))
            pos += hlen
            cells, used = self.unpack(d, pos, rows, packed)
            if used != packed:
                self.errors.append("pattern at %d: packed size %d, cells use %d" % (pos, packed, used))
            self.patterns.append((rows, cells))
            pos += packed
        self.instruments = []
        for i in range(self.instrument_count):
            start = pos
            size = u32(d, pos)
            nsamples = u16(d, pos + 27)
            ins = {"size": size, "samples": nsamples}
            if nsamples:
                ins["sample_header_size"] = u32(d, pos + 29)
                ins["vol_points"] = d[pos + 225]
                ins["pan_points"] = d[pos + 226]
                ins["vol_flags"] = d[pos + 233]
                ins["pan_flags"] = d[pos + 234]
                ins["vol_sustain"], ins["vol_loop"] = d[pos + 227], (d[pos + 228], d[pos + 229])
                ins["vib"] = tuple(d[pos + 235:pos + 239])
                ins["fadeout"] = u16(d, pos + 239)
            pos = start + size
            heads = []
            for _ in range(nsamples):
                length, ls, ll = struct.unpack_from("<III", d, pos)
                vol, ft, typ, pan, rel = struct.unpack_from("<BbBBb", d, pos + 12)
                heads.append(dict(length=length, loop_start=ls, loop_length=ll, volume=vol,
                                  finetune=ft, type=typ, pan=pan, relative=rel))
                pos += 40
            for h in heads:
                h["data_offset"] = pos
                pos += h["length"]
            ins["sample_heads"] = heads
            self.instruments.append(ins)
        self.end = pos

    def unpack(self, d, pos, rows, packed):
        if packed == 0:
            return {}, 0
        start = pos
        cells = {}
        for r in range(rows):
            for c in range(self.channels):
                b = d[pos]
                pos += 1
                if b & 0x80:
                    f = []
                    for bit in range(5):
                        if b & (1 << bit):
                            f.append(d[pos])
                            pos += 1
                        else:
                            f.append(0)
                else:
                    f = [b] + list(d[pos:pos + 4])
                    pos += 4
                if any(f):
                    cells[(r, c)] = f
        return cells, pos - start


def samples_per_tick(bpm):
    return int(round(((1000.0 / (bpm * 0.4000000059604645)) * MIX_RATE) * 0.0010000000474974513))


def order_times(xm):
    """Start frame of each order reached from the start until the song wraps, and the frame
    where it wraps; follows speed, tempo, pattern break, position jump, pattern loop, delay."""
    speed, spt = xm.speed, samples_per_tick(xm.tempo)
    order, row, frame = 0, 0, 0
    loop_row = [0] * xm.channels
    loop_count = [0] * xm.channels
    starts = {}
    guard = 0
    while True:
        guard += 1
        if guard > 100000:
            raise AssertionError("song clock does not come to its end")
        starts.setdefault(order, frame)
        rows, cells = xm.patterns[xm.orders[order]]
        next_row, next_order, delay, jumped = -1, -1, 0, False
        for ch in range(xm.channels):
            c = cells.get((row, ch))
            if not c:
                continue
            fx, prm = c[3], c[4]
            if fx == 0xF:
                if prm < 32:
                    speed = prm
                else:
                    spt = samples_per_tick(prm)
            elif fx == 0xB:
                next_row, next_order, jumped = 0, prm if prm < xm.song_length else 0, True
            elif fx == 0xD:
                next_row = (prm >> 4) * 10 + (prm & 15)
                next_row = 0 if next_row > 63 else next_row
                if not jumped:
                    next_order = order + 1
                if next_order >= xm.song_length:
                    next_order = 0
            elif fx == 0xE and prm >> 4 == 6:
                if prm & 15 == 0:
                    loop_row[ch] = row
                else:
                    loop_count[ch] = (prm & 15) if loop_count[ch] == 0 else loop_count[ch] - 1
                    if loop_count[ch]:
                        next_row = loop_row[ch]
            elif fx == 0xE and prm >> 4 == 0xE:
                delay = (prm & 15) * speed
        frame += max(1, speed + delay) * spt
        if next_row == -1:
            next_row = row + 1
            if next_row >= rows:
                next_order, next_row = order + 1, 0
        if next_order >= 0:
            if next_order >= xm.song_length or next_order < order:
                return starts, frame, (next_order if next_order < xm.song_length else xm.restart)
            order = next_order
        row = next_row


class ComposeCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(MODULE, "rb") as f:
            cls.data = f.read()
        cls.xm = ParsedXm(cls.data)

    def test_composer_regenerates_the_module_byte_for_byte(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "regen.xm")
            subprocess.run([sys.executable, COMPOSER, "-o", out], check=True)
            with open(out, "rb") as f:
                regen = f.read()
        self.assertEqual(len(regen), len(self.data))
        first = next((i for i, (a, b) in enumerate(zip(regen, self.data)) if a != b), None)
        self.assertIsNone(first, "first differing byte at offset %s" % first)

    def test_header_facts(self):
        xm = self.xm
        self.assertEqual(len(self.data), 97400)
        self.assertEqual(xm.signature, b"Extended Module: ")
        self.assertEqual(xm.name, b"Quillmere")
        self.assertEqual(xm.marker, 0x1A)
        self.assertEqual(xm.version, 0x0104)
        self.assertEqual(xm.header_size, 276)
        self.assertEqual((xm.song_length, xm.restart, xm.channels, xm.pattern_count,
                          xm.instrument_count), (39, 0, 20, 33, 13))
        self.assertEqual(xm.flags & 1, 1, "linear frequency table")
        self.assertEqual((xm.speed, xm.tempo), (6, 125))

    def test_structure_is_true_to_its_sizes(self):
        xm = self.xm
        self.assertEqual(xm.errors, [])
        self.assertEqual(xm.end, len(self.data), "file must end with the last sample's data")
        for i, o in enumerate(xm.orders[:xm.song_length]):
            self.assertLess(o, xm.pattern_count, "order %d names a missing pattern" % i)
        self.assertEqual(set(xm.orders[:xm.song_length]), set(range(xm.pattern_count)),
                         "every pattern is played")

    def test_cells_hold_valid_notes_and_instruments(self):
        for p, (rows, cells) in enumerate(self.xm.patterns):
            self.assertGreater(rows, 0)
            for (r, c), (n, ins, vol, fx, prm) in cells.items():
                where = "pattern %d row %d channel %d" % (p, r, c)
                self.assertLessEqual(n, 97, where)
                self.assertLessEqual(ins, self.xm.instrument_count, where)
                self.assertTrue(vol == 0 or 0x10 <= vol <= 0x50 or vol >= 0x60, where)
                self.assertLessEqual(fx, 33, where)

    def test_instruments_have_one_sample_each_with_its_loop_inside(self):
        for i, ins in enumerate(self.xm.instruments):
            self.assertEqual(ins["size"], 263, "instrument %d" % i)
            self.assertEqual(ins["samples"], 1, "instrument %d" % i)
            self.assertEqual(ins["sample_header_size"], 40)
            for flags, count in ((ins["vol_flags"], ins["vol_points"]),
                                 (ins["pan_flags"], ins["pan_points"])):
                self.assertLessEqual(count, 12)
                if flags & 1:
                    self.assertGreaterEqual(count, 2)
            h = ins["sample_heads"][0]
            width = 2 if h["type"] & 0x10 else 1
            self.assertGreater(h["length"], 0)
            self.assertEqual(h["length"] % width, 0)
            if h["type"] & 3:
                self.assertGreater(h["loop_length"], 0, "instrument %d" % i)
                self.assertLessEqual(h["loop_start"] + h["loop_length"], h["length"],
                                     "instrument %d loop runs past its data" % i)
                self.assertEqual(h["loop_start"] % width, 0)
                self.assertEqual(h["loop_length"] % width, 0)
            self.assertLessEqual(h["volume"], 64)

    def test_uses_both_widths_both_loop_kinds_and_the_instrument_features(self):
        heads = [ins["sample_heads"][0] for ins in self.xm.instruments]
        self.assertEqual({bool(h["type"] & 0x10) for h in heads}, {False, True})
        self.assertEqual({h["type"] & 3 for h in heads} & {1, 2}, {1, 2})
        ins = self.xm.instruments
        self.assertTrue(any(i["vol_flags"] & 2 for i in ins), "a volume sustain")
        self.assertTrue(any(i["vol_flags"] & 4 for i in ins), "a volume loop")
        self.assertTrue(any(i["pan_flags"] & 1 for i in ins), "a panning envelope")
        self.assertTrue(any(i["fadeout"] for i in ins), "a fadeout")
        self.assertTrue(any(i["vib"][1] and i["vib"][2] for i in ins), "vibrato with sweep")

    def test_score_uses_every_channel_and_the_effects_breadth(self):
        channels, effects, volume_kinds = set(), set(), set()
        for rows, cells in self.xm.patterns:
            for (r, c), (n, ins, vol, fx, prm) in cells.items():
                if 1 <= n <= 96:
                    channels.add(c)
                if fx == 0xE:
                    effects.add("E%X" % (prm >> 4))
                elif fx == 0xF:
                    effects.add("F speed" if prm < 32 else "F tempo")
                elif fx or prm:
                    effects.add(fx)
                if vol >= 0x10:
                    volume_kinds.add(1 if vol <= 0x50 else vol >> 4)
        self.assertEqual(channels, set(range(self.xm.channels)), "every channel plays notes")
        wanted = {0x0, 0x1, 0x2, 0x3, 0x4, 0x7, 0x8, 0x9, 0xA, 0xC, 0xD, "F speed", "F tempo",
                  16, 17, 20, 27, "E1", "E2", "EA", "EB", "E9", "EC", "ED", "E6", "EE"}
        self.assertEqual(wanted - effects, set(), "effects the score should use")
        # set (1-5), slides (6, 7), fine slides (8, 9), vibrato (A, B), panning (C), portamento (F)
        self.assertEqual({1, 6, 7, 8, 9, 0xA, 0xB, 0xC, 0xF} - volume_kinds, set())

    def test_ending_order_outlasts_the_final_ten_seconds(self):
        xm = self.xm
        starts, wrap_frame, _ = order_times(xm)
        self.assertEqual(sorted(starts), list(range(xm.song_length)),
                         "every order is reached before the song wraps")
        last = (wrap_frame - starts[xm.song_length - 1]) / MIX_RATE
        self.assertGreaterEqual(last, 10.5, "order 38 lasts %.2f s" % last)
        total = wrap_frame / MIX_RATE
        self.assertTrue(240 <= total <= 360, "song lasts %.1f s" % total)


def xmrender_path():
    """The renderer CTest passes (QM_XMRENDER); run by hand, build/xmrender beside the tree."""
    path = os.environ.get("QM_XMRENDER") or os.path.join(ROOT, "build", "xmrender")
    if not os.access(path, os.X_OK):
        raise AssertionError("no xmrender at %s: build it, or set QM_XMRENDER" % path)
    return path


def render_song(path, frames):
    """The first `frames` interleaved 16-bit stereo frames that the program plays for `path` (by the
    exact behaviour set, as the program plays the carried song; files would default to FT2's)."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "song.raw")
        seconds = frames // MIX_RATE + 1
        subprocess.run([xmrender_path(), path, "--compat", "exact", "--raw", "--seconds", str(seconds), "-o", out],
                       check=True)
        pcm = array.array("h")
        with open(out, "rb") as f:
            pcm.frombytes(f.read())
    if sys.byteorder == "big":
        pcm.byteswap()
    if len(pcm) < 2 * frames:
        raise AssertionError("render stops at frame %d of %d" % (len(pcm) // 2, frames))
    return pcm[:2 * frames]


def db(x):
    return 20 * math.log10(x) if x > 0 else float("-inf")


class RenderCheck(unittest.TestCase):
    """Loudness, peak, clipping and offset of the song as the program really plays it (the
    exact render of the carried module, start to the end of the last order), and the
    silence it ends on."""

    @classmethod
    def setUpClass(cls):
        with open(MODULE, "rb") as f:
            xm = ParsedXm(f.read())
        starts, cls.end, _ = order_times(xm)
        cls.last_start = starts[xm.song_length - 1]
        cls.pcm = render_song(MODULE, cls.end)

    def test_loudness_and_peak_are_in_range(self):
        pcm = self.pcm
        rms = math.sqrt(sum(v * v for v in pcm) / len(pcm)) / 32768.0
        peak = max(max(pcm), -min(pcm)) / 32768.0
        self.assertTrue(-19.0 <= db(rms) <= -17.0, "RMS %.2f dBFS" % db(rms))
        self.assertTrue(-1.0 <= db(peak) <= -0.3, "peak %.2f dBFS" % db(peak))

    def test_no_sample_reaches_the_16_bit_limits(self):
        at = [i // 2 for i, v in enumerate(self.pcm) if v in (32767, -32768)]
        self.assertEqual(at[:5], [], "frames at the limits (first of %d)" % len(at))

    def test_no_offset(self):
        frames = len(self.pcm) // 2
        for side in (0, 1):
            dc = sum(self.pcm[side::2]) / frames / 32768.0
            self.assertLess(abs(dc), 0.0005, "offset %.6f of full scale on side %d" % (dc, side))

    def test_last_order_opens_loud_and_ends_silent(self):
        first = self.pcm[2 * self.last_start:2 * (self.last_start + MIX_RATE)]
        self.assertGreater(max(abs(v) for v in first), 0.2 * 32768, "no final chord")
        tail = self.pcm[2 * (self.last_start + 9 * MIX_RATE):]
        self.assertTrue(tail, "the last order lasts past nine seconds")
        self.assertEqual(max(abs(v) for v in tail), 0, "still sounding nine seconds into it")


class HarmonyCheck(unittest.TestCase):
    """The composer's check for held notes that rub a semitone against their chord."""

    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, os.path.dirname(COMPOSER))
        import music
        cls.music = music

    def test_the_score_has_no_clash(self):
        patterns, _ = self.music.build_patterns()
        self.assertEqual(self.music.harmony_clashes(patterns), [])

    def test_the_check_finds_the_clashes_and_passes_the_rest(self):
        m = self.music
        cases = [  # chord, melody note, rows held, clash?
            ("A", "Bb5", 12, True),      # flat ninth over the root
            ("Dm", "C#5", 6, True),      # major seventh over a minor chord's bass
            ("F", "Bb4", 4, True),       # a fourth rubbing against the third
            ("A7", "D5", 4, True),
            ("Dm", "E5", 8, False),      # a ninth on a minor chord is colour
            ("Bbmaj7", "A4", 8, False),  # a chord tone
            ("A", "Bb5", 2, False),      # a passing note
        ]
        for chord, name, rows, clash in cases:
            p = m.new([chord] * 4)
            p.put(0, m.CH_LEAD, m.note(name), m.I_LEAD)
            p.off(rows, m.CH_LEAD)
            found = m.harmony_clashes([p])
            self.assertEqual(bool(found), clash, "%s held %d rows over %s: %s"
                             % (name, rows, chord, found))


if __name__ == "__main__":
    unittest.main(verbosity=2)
