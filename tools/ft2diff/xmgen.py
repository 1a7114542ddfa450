"""Small random XM modules for differential testing: one seed, one module, byte for byte.

A module is one pattern of 32..64 rows on 2 or 4 channels, played once. Its instruments each hold
one clearly pitched looped sample (saw, square, triangle or a rounded sine; forward or ping-pong
loop; 8 or 16 bits), some with volume and pan envelopes (sustain, loop), auto-vibrato and
fade-out. The cells use every effect Fasttracker 2 knows and every volume-column command over
their ranges, notes, key-offs, and instrument numbers with and without notes.

Flow effects that move the row order (Bxx, Dxx, E6x, EEx) are never generated: the comparison
lines rows up by a row timeline computed from the cells (tools/ft2diff/timeline.py), which
follows speed and tempo changes (Fxx) only. The effects are drawn so that the notes stay
mostly within a band where a pitch can be heard in a short window.

Usage as a program: xmgen.py SEED OUT.xm  (writes the module for SEED)."""
import math
import random
import struct
import sys

# Effect numbers as the XM file stores them.
FX = {c: i for i, c in enumerate("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")}
KEY_OFF = 97
# Effects every channel render keeps, because they act on the whole song, not their channel.
GLOBAL_EFFECTS = (FX["F"], FX["G"], FX["H"])


def effect_class(effect, param):
    """The name a row's effect is grouped under in the report (None: no effect)."""
    if effect == 0 and param == 0:
        return None
    if effect == FX["E"]:
        return "E%Xx" % (param >> 4)
    if effect == FX["X"]:
        return "X%Xx" % (param >> 4)
    if effect == FX["F"]:
        return "Fxx speed" if 0 < param < 0x20 else "Fxx tempo"
    letter = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[effect]
    return letter + ("xy" if letter in "04567AHPRT" else "xx")


def volume_class(volume):
    """The name a row's volume-column command is grouped under (None: empty)."""
    if volume < 0x10:
        return None
    if volume <= 0x50:
        return "v:set volume"
    names = {0x6: "v:slide down", 0x7: "v:slide up", 0x8: "v:fine down", 0x9: "v:fine up",
             0xA: "v:vibrato speed", 0xB: "v:vibrato depth", 0xC: "v:set pan",
             0xD: "v:pan slide left", 0xE: "v:pan slide right", 0xF: "v:tone porta"}
    return names.get(volume >> 4, "v:%02X" % volume)


# ---- samples ---------------------------------------------------------------------------------

def _cycle(shape, n):
    out = []
    for i in range(n):
        x = i / n
        if shape == "saw":
            v = 2 * x - 1
        elif shape == "square":
            v = 1.0 if x < 0.5 else -1.0
        elif shape == "triangle":
            v = 4 * x - 1 if x < 0.5 else 3 - 4 * x
        else:  # a sine with a touch of the second harmonic, so a period has one clear shape
            v = 0.85 * math.sin(2 * math.pi * x) + 0.15 * math.sin(4 * math.pi * x)
        out.append(v)
    return out


def make_sample(rng):
    """One sample record: its header fields and its values (signed, in its width)."""
    cycle = rng.choice([16, 32, 64])
    shape = rng.choice(["saw", "square", "triangle", "sine"])
    wide = rng.random() < 0.4
    loop = rng.choice([1, 1, 2])  # forward twice as often as ping-pong
    full = (1 << 15) - 1 if wide else 127
    amp = rng.uniform(0.5, 0.95) * full
    if loop == 2:
        # Ping-pong over one rising half-cycle plays the whole cycle: a saw becomes a triangle.
        shape_values = [2 * i / (cycle // 2) - 1 for i in range(cycle // 2)] if shape == "saw" \
            else _cycle(shape, cycle)
    else:
        shape_values = _cycle(shape, cycle)
    lead = rng.choice([0, 0, cycle * 4, cycle * 40])  # a few samples play on into the loop
    loop_cycles = rng.choice([1, 2, 4])
    values = []
    for i in range(lead):
        values.append(int(round(shape_values[i % len(shape_values)] * amp)))
    for _ in range(loop_cycles):
        values += [int(round(v * amp)) for v in shape_values]
    loop_start, loop_len = lead, len(values) - lead
    if rng.random() < 0.08:
        # An unlooped long sample now and then: it ends, and the offset effect can pass its end.
        values = values * max(1, 6000 // len(values))
        loop, loop_start, loop_len = 0, 0, 0
    # The note C-4 plays 8363 Hz / cycle; the relative note brings it near 260 Hz, give or take.
    relative = int(round(12 * math.log2(cycle / 32))) + rng.randint(-5, 5)
    finetune = rng.randint(-128, 111)  # leaves room for the detuned self-test's +16
    return {
        "values": values, "wide": wide, "loop": loop, "loop_start": loop_start,
        "loop_len": loop_len, "volume": rng.randint(24, 64), "finetune": finetune,
        "pan": rng.randint(0, 255), "relative": relative,
    }


def _envelope(rng, pan):
    count = rng.randint(2, 6)
    xs, x = [], 0
    for _ in range(count):
        xs.append(x)
        x += rng.randint(2, 30)
    if pan:
        ys = [rng.randint(0, 64) for _ in xs]
    else:
        ys = [rng.choice([rng.randint(0, 64), rng.randint(40, 64)]) for _ in xs]
    kind = 1
    sustain = loop_start = loop_end = 0
    if rng.random() < 0.5:
        kind |= 2
        sustain = rng.randrange(count)
    if rng.random() < 0.35:
        kind |= 4
        loop_start = rng.randrange(count)
        loop_end = rng.randint(loop_start, count - 1)
    return {"points": list(zip(xs, ys)), "kind": kind, "sustain": sustain,
            "loop_start": loop_start, "loop_end": loop_end}


def make_instrument(rng):
    return {
        "sample": make_sample(rng),
        "vol_env": _envelope(rng, False) if rng.random() < 0.45 else None,
        "pan_env": _envelope(rng, True) if rng.random() < 0.3 else None,
        "vibrato": ((rng.randint(0, 3), rng.randint(0, 60), rng.randint(1, 15), rng.randint(1, 63))
                    if rng.random() < 0.3 else (0, 0, 0, 0)),
        "fadeout": rng.choice([0, rng.randint(1, 0x100), rng.randint(0x100, 0xFFF)]),
    }


# ---- cells -----------------------------------------------------------------------------------

def _nibbles(rng, hi=15):
    return (rng.randint(0, hi) << 4) | rng.randint(0, hi)


def _small(rng, top):
    """A parameter biased small (slides that stay in hearing), now and then anywhere up to top."""
    return rng.randint(0, top) if rng.random() < 0.15 else rng.randint(0, min(top, 0x0C))


def make_effect(rng, speed, sample_len):
    """One (effect, parameter) over the effects Fasttracker 2 knows, flow effects left out."""
    kind = rng.choice(["0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "C", "E", "F",
                       "G", "H", "K", "L", "P", "R", "T", "X"])
    e = FX[kind]
    if kind == "0":
        p = _nibbles(rng) or 0x37
    elif kind in "12":
        p = _small(rng, 0xFF)
    elif kind == "3":
        p = rng.choice([0, rng.randint(1, 0x20), rng.randint(1, 0xFF)])
    elif kind in "47":
        p = _nibbles(rng)
    elif kind in "56A":
        # Volume slides: one nibble set, or both (FT2 then slides up).
        p = rng.choice([rng.randint(0, 15), rng.randint(0, 15) << 4, _nibbles(rng)])
    elif kind == "8":
        p = rng.randint(0, 255)
    elif kind == "9":
        # Offsets in units of 256 values: mostly inside the sample, sometimes at or past its end.
        p = rng.randint(0, max(1, sample_len // 256 + 2))
    elif kind == "C":
        p = rng.choice([rng.randint(0, 0x40), rng.randint(0x10, 0x40), rng.randint(0x41, 0xFF)])
    elif kind == "E":
        sub = rng.choice([1, 2, 3, 4, 5, 7, 9, 0xA, 0xB, 0xC, 0xD])
        if sub in (4, 7):
            low = rng.randint(0, 7)
        elif sub in (0xC, 0xD, 9):
            low = rng.randint(0, speed + 1)
        else:
            low = rng.randint(0, 15)
        p = (sub << 4) | low
    elif kind == "F":
        # Speed 1..15 or tempo 96..180 (ticks stay long enough for a window inside each).
        p = rng.randint(1, 15) if rng.random() < 0.5 else rng.randint(96, 180)
    elif kind == "G":
        p = rng.choice([rng.randint(0, 0x40), rng.randint(0x20, 0x40), rng.randint(0x41, 0xFF)])
    elif kind == "H":
        p = rng.choice([rng.randint(0, 15), rng.randint(0, 15) << 4, _nibbles(rng)])
    elif kind == "K":
        p = rng.randint(0, speed + 1)
    elif kind == "L":
        p = rng.randint(0, 0x60)
    elif kind == "P":
        p = rng.choice([rng.randint(0, 15), rng.randint(0, 15) << 4, _nibbles(rng)])
    elif kind == "R":
        p = _nibbles(rng)
    elif kind == "T":
        p = _nibbles(rng, 7)
    else:  # X1x, X2x
        p = (rng.choice([1, 2]) << 4) | rng.randint(0, 15)
    return e, p


def make_volume(rng):
    kind = rng.randint(1, 0xF)
    if kind <= 5:
        return rng.randint(0x10, 0x50)
    if kind == 0xA:  # the volume column's vibrato speed and depth: any nibble
        return 0xA0 | rng.randint(0, 15)
    return (kind << 4) | rng.randint(0, 15)


def make_cells(rng, rows, channels, speed, instruments):
    cells = [[[0, 0, 0, 0, 0] for _ in range(channels)] for _ in range(rows)]
    for ch in range(channels):
        density = rng.uniform(0.2, 0.5)
        current = rng.randint(1, len(instruments))
        for r in range(rows):
            cell = cells[r][ch]
            first = r == 0
            if first or rng.random() < density:
                cell[0] = rng.randint(37, 72)  # C-4..B-6 before the relative note
                if first or rng.random() < 0.8:
                    if rng.random() < 0.25:
                        current = rng.randint(1, len(instruments))
                    cell[1] = current
            elif rng.random() < 0.06:
                cell[0] = KEY_OFF
                if rng.random() < 0.2:
                    cell[1] = current
            elif rng.random() < 0.06:
                cell[1] = current if rng.random() < 0.7 else rng.randint(1, len(instruments))
            if rng.random() < 0.35:
                cell[2] = make_volume(rng)
            if rng.random() < 0.55:
                sample_len = len(instruments[current - 1]["sample"]["values"])
                cell[3], cell[4] = make_effect(rng, speed, sample_len)
    return cells


def generate(seed):
    """The module description for a seed."""
    rng = random.Random(seed)
    channels = rng.choice([2, 4])
    rows = rng.randint(32, 64)
    speed = rng.randint(3, 8)
    tempo = rng.randint(100, 170)
    instruments = [make_instrument(rng) for _ in range(rng.randint(2, 4))]
    cells = make_cells(rng, rows, channels, speed, instruments)
    return {"linear": rng.random() < 0.7, "channels": channels, "rows": rows, "speed": speed,
            "tempo": tempo, "instruments": instruments, "cells": cells, "seed": seed}


# ---- the XM file -----------------------------------------------------------------------------

def _pack_cells(cells):
    out = bytearray()
    for row in cells:
        for cell in row:
            mask = sum(1 << k for k in range(5) if cell[k])
            out.append(0x80 | mask)
            out += bytes(v for v in cell if v)
    return bytes(out)


def _sample_bytes(sample, finetune_add=0):
    values = sample["values"]
    data = bytearray()
    prev = 0
    if sample["wide"]:
        for v in values:
            data += struct.pack("<h", ((v - prev + 32768) & 0xFFFF) - 32768)
            prev = v
    else:
        for v in values:
            data.append((v - prev) & 0xFF)
            prev = v
    unit = 2 if sample["wide"] else 1
    kind = sample["loop"] | (16 if sample["wide"] else 0)
    header = struct.pack("<IIIBbBBbB22s", len(values) * unit, sample["loop_start"] * unit,
                         sample["loop_len"] * unit, sample["volume"],
                         max(-128, min(127, sample["finetune"] + finetune_add)), kind,
                         sample["pan"], sample["relative"], 0, b"")
    return header, bytes(data)


def _env_bytes(env):
    points = bytearray(48)
    if env:
        for i, (x, y) in enumerate(env["points"]):
            struct.pack_into("<HH", points, i * 4, x, y)
    return bytes(points)


def _instrument_bytes(inst, finetune_add=0):
    vol, pan = inst["vol_env"], inst["pan_env"]
    head = bytearray()
    head += struct.pack("<I22sBH", 263, b"", 0, 1)
    head += struct.pack("<I", 40)
    head += bytes(96)
    head += _env_bytes(vol) + _env_bytes(pan)
    head += bytes([len(vol["points"]) if vol else 0, len(pan["points"]) if pan else 0])
    for env in (vol, pan):
        head += bytes([env["sustain"], env["loop_start"], env["loop_end"]] if env else [0, 0, 0])
    head += bytes([vol["kind"] if vol else 0, pan["kind"] if pan else 0])
    head += bytes(inst["vibrato"])
    head += struct.pack("<H", inst["fadeout"])
    head += bytes(263 - len(head))
    sample_header, data = _sample_bytes(inst["sample"], finetune_add)
    return bytes(head) + sample_header + data


def xm_bytes(module, cells=None, finetune_add=0):
    """The module as an XM file; `cells` in place of its own (a channel render's), every
    sample's finetune raised by `finetune_add` (the detuned self-test)."""
    cells = module["cells"] if cells is None else cells
    out = bytearray()
    out += b"Extended Module: " + b"ft2diff %-12d" % module["seed"] + b"\x1a"
    # The tracker name FT2 writes: general players choose their FT2 rules by it.
    out += b"FastTracker v2.00".ljust(20) + struct.pack("<H", 0x0104)
    orders = bytes(256)
    out += struct.pack("<I8H", 276, 1, 0, module["channels"], 1, len(module["instruments"]),
                       1 if module["linear"] else 0, module["speed"], module["tempo"]) + orders
    packed = _pack_cells(cells)
    out += struct.pack("<IBHH", 9, 0, module["rows"], len(packed)) + packed
    for inst in module["instruments"]:
        out += _instrument_bytes(inst, finetune_add)
    return bytes(out)


def channel_cells(module, channel):
    """The cells with every channel but `channel` emptied, save the effects that act on the
    whole song (speed, tempo, global volume), so the channel plays alone on the same timeline."""
    out = []
    for row in module["cells"]:
        new = []
        for ch, cell in enumerate(row):
            if ch == channel:
                new.append(list(cell))
            elif cell[3] in GLOBAL_EFFECTS:
                new.append([0, 0, 0, cell[3], cell[4]])
            else:
                new.append([0, 0, 0, 0, 0])
        out.append(new)
    return out


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: xmgen.py SEED OUT.xm")
    with open(sys.argv[2], "wb") as f:
        f.write(xm_bytes(generate(int(sys.argv[1]))))
