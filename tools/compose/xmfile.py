"""Writing the XM module: header, packed patterns, instruments, delta-coded samples."""

import struct

XM_SIGNATURE = b"Extended Module: "
XM_VERSION = 0x0104
XM_HEADER_SIZE = 276          # counted from offset 60, order table included
PATTERN_HEADER_SIZE = 9
INSTRUMENT_HEADER_SIZE = 263  # the standard size for an instrument that has samples
SAMPLE_HEADER_SIZE = 40

LOOP_NONE, LOOP_FORWARD, LOOP_PINGPONG = 0, 1, 2


class Sample:
    def __init__(self, name, data, bits, loop=LOOP_NONE, loop_start=0, loop_length=0,
                 volume=64, finetune=0, pan=128, relative_note=0):
        self.name, self.data, self.bits = name, data, bits
        self.loop, self.loop_start, self.loop_length = loop, loop_start, loop_length
        self.volume, self.finetune, self.pan = volume, finetune, pan
        self.relative_note = relative_note

    def byte_size(self):
        return len(self.data) * self.bits // 8


class Envelope:
    """Points are (tick, value); sustain/loop are point indices or None."""

    def __init__(self, points=(), sustain=None, loop=None):
        self.points, self.sustain, self.loop = list(points), sustain, loop

    def flags(self):
        if len(self.points) < 2:
            return 0
        return 1 | (2 if self.sustain is not None else 0) | (4 if self.loop is not None else 0)


class Instrument:
    def __init__(self, name, sample, volume_env=None, pan_env=None, vibrato=(0, 0, 0, 0), fadeout=0):
        self.name, self.sample = name, sample
        self.volume_env = volume_env or Envelope()
        self.pan_env = pan_env or Envelope()
        self.vibrato = vibrato  # (type, sweep, depth, rate)
        self.fadeout = fadeout


class Pattern:
    def __init__(self, rows, channels):
        self.rows, self.channels = rows, channels
        self.cells = {}  # (row, channel) -> [note, instrument, volume, effect, param]

    def cell(self, row, ch):
        return self.cells.setdefault((row, ch), [0, 0, 0, 0, 0])

    def pack(self):
        out = bytearray()
        for r in range(self.rows):
            for c in range(self.channels):
                f = self.cells.get((r, c), [0, 0, 0, 0, 0])
                if all(f):
                    out += bytes(f)  # all five present: the plain form is shortest
                    continue
                mask = 0x80
                for bit, v in enumerate(f):
                    if v:
                        mask |= 1 << bit
                out.append(mask)
                out += bytes(v for v in f if v)
        return bytes(out)


def _name(text, size):
    raw = text.encode("ascii")[:size]
    return raw + b"\0" * (size - len(raw))


def _env_bytes(env):
    pts = env.points[:12]
    raw = b"".join(struct.pack("<HH", t, v) for t, v in pts)
    return raw + b"\0" * (48 - len(raw))


def delta_code(values, bits):
    mask = 0xFF if bits == 8 else 0xFFFF
    out, prev = [], 0
    for v in values:
        out.append((v - prev) & mask)
        prev = v
    if bits == 8:
        return bytes(out)
    return b"".join(struct.pack("<H", d) for d in out)


def instrument_bytes(ins):
    s = ins.sample
    head = bytearray()
    head += struct.pack("<I", INSTRUMENT_HEADER_SIZE)
    head += _name(ins.name, 22)
    head += b"\0"                                   # type
    head += struct.pack("<H", 1)                    # one sample
    head += struct.pack("<I", SAMPLE_HEADER_SIZE)
    head += b"\0" * 96                              # every note maps to sample 0
    head += _env_bytes(ins.volume_env) + _env_bytes(ins.pan_env)
    ve, pe = ins.volume_env, ins.pan_env
    head += bytes([len(ve.points), len(pe.points)])
    head += bytes([ve.sustain or 0, (ve.loop or (0, 0))[0], (ve.loop or (0, 0))[1]])
    head += bytes([pe.sustain or 0, (pe.loop or (0, 0))[0], (pe.loop or (0, 0))[1]])
    head += bytes([ve.flags(), pe.flags()])
    head += bytes(ins.vibrato)
    head += struct.pack("<H", ins.fadeout)
    head += b"\0" * (INSTRUMENT_HEADER_SIZE - len(head))
    assert len(head) == INSTRUMENT_HEADER_SIZE
    width = s.bits // 8
    stype = s.loop | (0x10 if s.bits == 16 else 0)
    sh = struct.pack("<III", len(s.data) * width, s.loop_start * width, s.loop_length * width)
    sh += struct.pack("<BbBBbB", s.volume, s.finetune, stype, s.pan, s.relative_note, 0)
    sh += _name(s.name, 22)
    assert len(sh) == SAMPLE_HEADER_SIZE
    return bytes(head) + sh + delta_code(s.data, s.bits)


def module_bytes(name, tracker, channels, orders, restart, patterns, instruments, speed, tempo):
    out = bytearray()
    out += XM_SIGNATURE + _name(name, 20) + b"\x1a" + _name(tracker, 20)
    out += struct.pack("<HI", XM_VERSION, XM_HEADER_SIZE)
    out += struct.pack("<8H", len(orders), restart, channels, len(patterns), len(instruments),
                       1, speed, tempo)
    out += bytes(orders) + b"\0" * (256 - len(orders))
    assert len(out) == 60 + XM_HEADER_SIZE
    for p in patterns:
        data = p.pack()
        out += struct.pack("<IBHH", PATTERN_HEADER_SIZE, 0, p.rows, len(data)) + data
    for ins in instruments:
        out += instrument_bytes(ins)
    return bytes(out)
