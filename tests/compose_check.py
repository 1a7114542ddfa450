#!/usr/bin/env python3
"""Checks the carried module: the composer regenerates it byte for byte, and the file is a
well-formed XM with the facts the program relies on (size, counts, table, speed, tempo),
true header and packed sizes, loops inside their samples, and an ending order long enough
that the song never wraps while the program still plays. The song's loudness, peak, clipping
and offset are measured on the exact render by xmrender (QM_XMRENDER), as is each target of the
mix (tuning, balance, drums, roughness, the climax, the bell and choir, the ring-out), and the
score is held free of notes that clash with their chords or rub against each other."""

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


def row_times(xm):
    """(order, row, start frame) of each row played from the start until the song wraps, and
    the frame where it wraps; follows speed, tempo, pattern break, position jump, pattern
    loop, delay."""
    speed, spt = xm.speed, samples_per_tick(xm.tempo)
    order, row, frame = 0, 0, 0
    loop_row = [0] * xm.channels
    loop_count = [0] * xm.channels
    played = []
    while True:
        if len(played) > 100000:
            raise AssertionError("song clock does not come to its end")
        played.append((order, row, frame))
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
                return played, frame
            order = next_order
        row = next_row


def order_times(xm):
    """Start frame of each order reached before the song wraps, and the frame where it wraps."""
    played, end = row_times(xm)
    starts = {}
    for order, _, frame in played:
        starts.setdefault(order, frame)
    return starts, end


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
        starts, wrap_frame = order_times(xm)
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
        starts, cls.end = order_times(xm)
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
        tail = self.pcm[2 * (self.last_start + int(9.5 * MIX_RATE)):]
        self.assertTrue(tail, "the last order lasts past 9.5 seconds")
        self.assertEqual(max(abs(v) for v in tail), 0, "still sounding 9.5 seconds into it")


def compose_tools():
    sys.path.insert(0, os.path.dirname(COMPOSER))
    import compose
    import measure
    import music
    import notes
    import xmfile
    return compose, measure, music, notes, xmfile


TEST_NOTES = ("A3", "A4", "A5")
NOTE_ROWS = 20          # each test note gets a row block of its own (2.4 s), held for 18


def test_note_module(compose, music, notes, xmfile):
    """A module that plays each pitched instrument of the song alone on A3, A4 and A5 and then the crash once, with the song's own instrument bytes.
    -> (module bytes, {(instrument, note name): onset frame}, crash onset frame)"""
    _, _, _, ins, _ = compose.compose()
    spt = samples_per_tick(compose.DEFAULT_TEMPO)
    row_frames = compose.DEFAULT_SPEED * spt
    patterns, onsets = [], {}
    for k, i in enumerate(sorted(music.PITCHED)):
        p = xmfile.Pattern(len(TEST_NOTES) * NOTE_ROWS, 1)
        for j, name in enumerate(TEST_NOTES):
            r = j * NOTE_ROWS
            p.cell(r, 0)[:3] = [notes.note(name), i, 0]
            p.cell(r + NOTE_ROWS - 2, 0)[0] = notes.KEY_OFF
            onsets[(i, name)] = (k * len(TEST_NOTES) * NOTE_ROWS + r) * row_frames
        patterns.append(p)
    p = xmfile.Pattern(NOTE_ROWS, 1)
    p.cell(0, 0)[:2] = [music.DRUM_NOTE, music.I_CRASH]
    patterns.append(p)
    crash_at = len(music.PITCHED) * len(TEST_NOTES) * NOTE_ROWS * row_frames
    data = xmfile.module_bytes("notes", "compose_check", 1, list(range(len(patterns))), 0,
                               patterns, ins, compose.DEFAULT_SPEED, compose.DEFAULT_TEMPO)
    return data, onsets, crash_at


class MixTargets(unittest.TestCase):
    """The mix targets, each measured on the render by xmrender: the whole song, renders of
    one instrument alone and of all the others (they add up to the whole), and a module of
    test notes built from the song's own instruments."""

    @classmethod
    def setUpClass(cls):
        compose, cls.m, music, notes, xmfile = compose_tools()
        cls.music = music
        with open(MODULE, "rb") as f:
            cls.module = f.read()
        cls.xm = ParsedXm(cls.module)
        cls.rows, cls.end = row_times(cls.xm)
        cls.starts = {}
        for order, _, frame in cls.rows:
            cls.starts.setdefault(order, frame)
        cls.bounds = [cls.starts[o] for o in range(cls.xm.song_length)] + [cls.end]
        cls.seconds = cls.end // MIX_RATE + 2
        xmr = xmrender_path()
        cls.full = cls.m.render(xmr, cls.module, cls.seconds)
        cls.solo, cls.rest = {}, {}
        everything = set(range(1, cls.xm.instrument_count + 1))
        for i in (music.I_LEAD, music.I_KICK, music.I_HAT, music.I_CRASH):
            cls.solo[i] = cls.m.render(xmr, cls.m.silenced(cls.module, {i}), cls.seconds)
            cls.rest[i] = cls.m.render(xmr, cls.m.silenced(cls.module, everything - {i}),
                                       cls.seconds)
        drums = {music.I_KICK, music.I_SNARE, music.I_HAT, music.I_CRASH, music.I_TOM,
                 music.I_AIR}
        cls.pitched = cls.m.render(xmr, cls.m.silenced(cls.module, everything - drums),
                                   cls.seconds)
        data, cls.onsets, cls.crash_at = test_note_module(compose, music, notes, xmfile)
        cls.notes = cls.m.render(xmr, data, cls.crash_at // MIX_RATE + 3)

    # -- helpers
    def hits(self, ins):
        """Frames where instrument `ins` strikes (a note on a channel whose instrument it is)."""
        current, out = {}, []
        for order, row, frame in self.rows:
            cells = self.xm.patterns[self.xm.orders[order]][1]
            for ch in range(self.xm.channels):
                c = cells.get((row, ch))
                if not c:
                    continue
                if c[1]:
                    current[ch] = c[1]
                if 1 <= c[0] <= 96 and current.get(ch) == ins:
                    out.append(frame)
        return out

    def order_db(self, a, b):
        e = self.m.energy(self.full, self.bounds[a], self.bounds[b])
        return self.m.db(e / (2 * (self.bounds[b] - self.bounds[a])) / 32768.0 ** 2)

    # -- the figures
    def worst_pitch_cents(self):
        """The pluck (a one-shot) by its peak just after its start; the rest past their
        attacks, over 1.5 s."""
        worst = 0.0
        for (ins, name), at in self.onsets.items():
            f0 = 440.0 * 2 ** ((self.music.note(name) - self.music.note("A4")) / 12.0)
            if ins == self.music.I_PLUCK:
                c = self.m.pitch_cents(self.notes, at + 441, f0)
            else:
                c = self.m.mean_pitch_cents(self.notes, at + int(0.6 * MIX_RATE), f0)
            worst = c if abs(c) > abs(worst) else worst
        return worst

    def midrange_share(self):
        n = 4096
        return self.m.band_share(self.full, range(0, self.end - n, 3 * n + 1000), n, 500, 2000)

    def lead_share(self):
        return (self.m.energy(self.solo[self.music.I_LEAD], 0, self.end)
                / self.m.energy(self.full, 0, self.end))

    def against_rest_db(self, ins, band=None):
        """dB of `ins` against the rest over the 50 ms after its hits (in a band if given)."""
        hits = [h for h in self.hits(ins) if h < self.end]
        n = 2048 if band else int(0.05 * MIX_RATE)
        if band:
            a = self.m.band_energy(self.solo[ins], hits, n, *band)
            r = self.m.band_energy(self.rest[ins], hits, n, *band)
        else:
            a = sum(self.m.energy(self.solo[ins], h, h + n) for h in hits)
            r = sum(self.m.energy(self.rest[ins], h, h + n) for h in hits)
        return self.m.db(a / r)

    def crash_decay_db(self):
        """Level of the crash's last 20 ms before its sample ends (ahead of its 5 ms fade),
        against its first 20 ms."""
        h = self.xm.instruments[self.music.I_CRASH - 1]["sample_heads"][0]
        # the linear table's rate for C-5 (cell note 61), as the composer tunes it
        rate = 8363.0 * 2 ** ((60 + h["relative"] - 48) / 12.0 + int(h["finetune"] / 2) / 768.0)
        end = self.crash_at + int(h["length"] / rate * MIX_RATE) - int(0.008 * MIX_RATE)
        w = int(0.02 * MIX_RATE)
        head = self.m.energy(self.notes, self.crash_at, self.crash_at + w)
        tail = self.m.energy(self.notes, end - w, end)
        return self.m.db(tail / head)

    def roughness_ratio(self):
        """Highest roughness of an order (orders 0-37, 16 frames each) over their median."""
        per_order = []
        for o in range(self.xm.song_length - 1):
            a, b = self.bounds[o], self.bounds[o + 1]
            rs = [self.m.roughness(self.pitched, a + k * (b - a) // 16) for k in range(16)]
            rs = [r for r in rs if r is not None]
            per_order.append(sum(rs) / len(rs) if rs else 0.0)
        med = sorted(per_order)[len(per_order) // 2]
        return max(per_order) / med

    def b_return_bars_varied(self):
        """Share of the bars of orders 24-27 whose notes differ from those of orders 8-11."""
        def bars(order):
            cells = self.xm.patterns[self.xm.orders[order]][1]
            return [sorted((r % 16, c, v[0], v[1]) for (r, c), v in cells.items()
                           if r // 16 == b and v[0]) for b in range(4)]
        first = sum((bars(o) for o in range(8, 12)), [])
        again = sum((bars(o) for o in range(24, 28)), [])
        return sum(1 for x, y in zip(first, again) if x != y) / len(first)

    def climax_step_db(self):
        return self.order_db(32, 34) - self.order_db(28, 32)

    def centroid(self, ins, at_s=0.8):
        return self.m.centroid(self.notes, self.onsets[(ins, "A4")] + int(at_s * MIX_RATE))

    def tail_gap_s(self):
        """Seconds between the last frame above -60 dBFS and the program's end (10 s after
        the last order starts)."""
        program_end = self.bounds[-2] + 10 * MIX_RATE
        seg = self.full[:2 * program_end]
        limit = 32768 * 10 ** (-60 / 20)
        last = max(i for i, v in enumerate(seg) if abs(v) > limit) // 2
        return (program_end - last) / MIX_RATE

    def bell_attack_frames(self):
        return self.xm.instruments[self.music.I_BELL - 1]["sample_heads"][0]["loop_start"]

    def choir_loop_frames(self):
        h = self.xm.instruments[self.music.I_CHOIR - 1]["sample_heads"][0]
        return h["loop_length"] // (2 if h["type"] & 0x10 else 1)

    def figures(self):
        """(what, measured, low, high) for every target."""
        mu = self.music
        return [
            ("worst tuning of a pitched instrument, A3-A5 (cents)", self.worst_pitch_cents(),
             -5.0, 5.0),
            ("energy in 500-2000 Hz (share)", self.midrange_share(), 0.0, 0.25),
            ("lead's share of all energy", self.lead_share(), 0.0, 0.20),
            ("kick against the rest in 60-150 Hz at its hits (dB)",
             self.against_rest_db(mu.I_KICK, (60.0, 150.0)), 3.0, 99.0),
            ("hats against the rest at their hits (dB)", self.against_rest_db(mu.I_HAT),
             -20.0, 0.0),
            ("crash against the rest at its hits (dB)", self.against_rest_db(mu.I_CRASH),
             -14.0, 0.0),
            ("crash's end against its start (dB)", self.crash_decay_db(), -1000.0, -40.0),
            ("roughest order over the median order", self.roughness_ratio(), 0.0, 1.5),
            ("bars of orders 24-27 that differ from 8-11 (share)", self.b_return_bars_varied(),
             0.5, 1.0),
            ("orders 32-33 over 28-31 (dB)", self.climax_step_db(), 1.0, 99.0),
            ("bell's centroid at A4 after its attack (Hz)", self.centroid(mu.I_BELL), 1000.0,
             4000.0),
            ("choir's centroid at A4 (Hz)", self.centroid(mu.I_CHOIR), 1000.0, 1600.0),
            ("choir's loop (frames, an ensemble of cycles)", self.choir_loop_frames(), 512,
             1 << 20),
            ("silence before the program ends (s)", self.tail_gap_s(), 0.5, 1.0),
        ]

    def test_every_target_is_reached(self):
        for what, value, lo, hi in self.figures():
            with self.subTest(what):
                self.assertTrue(lo <= value <= hi, "%s: %.3f, wanted %g..%g" % (what, value, lo, hi))


class HarmonyCheck(unittest.TestCase):
    """The composer's check for held notes that rub a semitone against their chord."""

    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, os.path.dirname(COMPOSER))
        import music
        cls.music = music

    def test_the_score_has_no_clash_and_no_rub(self):
        patterns, _ = self.music.build_patterns()
        self.assertEqual(self.music.harmony_clashes(patterns), [])
        self.assertEqual(self.music.semitone_rubs(patterns), [])

    def test_the_rub_check_finds_the_rubs_and_passes_the_rest(self):
        m = self.music
        cases = [  # lead note and rows, other channel, instrument, note and arpeggio, rub?
            ("A5", 5, m.CH_GLASS, m.I_GLASS, "G5", 0x37, True),   # against the arpeggio's Bb5
            ("E4", 4, m.CH_PADS[0], m.I_PAD, "F5", 0, True),      # a minor ninth
            ("E5", 4, m.CH_PLUCK, m.I_PLUCK, "F5", 0, True),
            ("E5", 4, m.CH_ECHO, m.I_LEAD, "F5", 0, False),       # the same instrument
            ("A5", 5, m.CH_GLASS, m.I_GLASS, "G5", 0x7C, False),  # open arpeggio, no Bb
            ("A5", 1, m.CH_PADS[0], m.I_PAD, "Bb5", 0, False),    # one row: passing
            ("E5", 4, m.CH_PADS[0], m.I_PAD, "F3", 0, False),     # two octaves and more apart
        ]
        for lead, rows, ch, ins, other, arp, rub in cases:
            p = m.new(["Gm"] * 4)
            p.put(0, m.CH_LEAD, m.note(lead), m.I_LEAD)
            p.off(rows, m.CH_LEAD)
            p.put(0, ch, m.note(other), ins, fx=m.FX_ARP if arp else None, param=arp)
            for r in range(1, 8):
                if arp:
                    p.fx(r, ch, m.FX_ARP, arp)
            found = m.semitone_rubs([p])
            self.assertEqual(bool(found), rub, "%s against %s: %s" % (lead, other, found))
            if found:
                m.resolve_rubs(p)
                self.assertEqual(m.semitone_rubs([p]), [], "%s against %s left" % (lead, other))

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
