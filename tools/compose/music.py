"""The score of "Quillmere": D minor, 125 BPM, sixteenth-note rows, four bars a pattern.

Form (orders): intro 0-3, theme A 4-7, theme B 8-11, theme A again 12-15, breakdown 16-18,
the build 19, middle section C 20-23, theme B returns 24-27 over a new accompaniment (its
first phrase twice), theme A returns with everything 28-29, takes a breath with the lighter
phrases of 14-15 (30-31) and climbs to new phrases 32-33, the loudest and fullest part;
outro 34-36, one bar on A7 (37) and the ending, order 38: the last chord rings out and
leaves silence."""

from notes import *

CHANNELS = 20
ROWS = 64
BAR = 16

# channels
CH_KICK, CH_SNARE, CH_HAT, CH_OHAT, CH_BASS, CH_SUB = 0, 1, 2, 3, 4, 5
CH_LEAD, CH_ECHO, CH_COUNTER, CH_CHOIR2 = 6, 7, 8, 9
CH_PADS = (10, 11, 12, 13)
CH_PLUCK, CH_GLASS, CH_AIR, CH_FX, CH_TOM, CH_CHOIR = 14, 15, 16, 17, 18, 19

# instruments (1-based, the order of instruments.build_instruments)
I_KICK, I_SNARE, I_HAT, I_CRASH, I_BASS, I_LEAD, I_BELL = 1, 2, 3, 4, 5, 6, 7
I_PAD, I_PLUCK, I_AIR, I_TOM, I_CHOIR, I_GLASS = 8, 9, 10, 11, 12, 13

DRUM_NOTE = note("C5")

# ---------------------------------------------------------------- harmony

PROG_A1 = ["Dm", "Bb", "F", "C"]
PROG_A2 = ["Dm", "Bb", "Gm", "A7"]
PROG_B1 = ["Bb", "C", "Am", "Dm"]
PROG_B2 = ["Gm", "C", "F", "A7"]
PROG_C1 = ["Bbmaj7", "F", "Gm7", "Dm"]
PROG_C2 = ["Bbmaj7", "F", "Gm7", "A"]
PROG_END = ["Gm", "Bb", "A", "A7"]

# ---------------------------------------------------------------- melodies
# Each bar is a string of "note:rows" tokens; "r" rests, a trailing "~" slides into the note.

THEME_A1 = ["A4:6 D5:2 F5:4 E5:2 D5:2", "F5:6 D5:2 Bb4:4 C5:2 D5:2",
            "C5:6 A4:2 F4:4 G4:2 A4:2", "G4:10 r:2 E4:2 F4:2"]
THEME_A2 = ["A4:6 D5:2 F5:4 A5:2 G5:2", "F5:6 D5:2 Bb5:4 A5:2 G5:2",
            "F5:4 E5:2 D5:2 G5~:4 Bb4:4", "C#5:6 E5:2 A5:6 r:2"]
THEME_A3 = ["D6:6 C6:2 A5:4 G5:2 F5:2", "F5:6 G5:2 D5:4 E5:2 F5:2",
            "A5:4 G5:2 F5:2 G5:4 C6:4", "A5:10 G5:2 F5:2 E5:2"]
THEME_A4 = ["D5:6 F5:2 A5:4 D6:2 C6:2", "Bb5:6 A5:2 F5:4 G5:2 F5:2",
            "E5:3 D5:3 Bb4:6 D5:4", "C#5:8 E5:4 A4:4"]
# theme B leans on off-beat pickups and anticipations
THEME_B1 = ["D5:8 F5:8", "E5:7 F5:1 G5:8", "C6:12 B5:2 A5:2", "A5:13 G5:3"]
THEME_B2 = ["Bb5:7 A5:5 G5:4", "G5:7 E5:7 F5:2", "F5:5 G5:3 A5:5 C6:3", "C#6:8 A5:6 r:2"]
THEME_B3 = ["D5:6 E5:2 F5:8", "E5:6 F5:2 G5:8", "C6:8 D6:4 C6:2 A5:2", "A5:11 G5:3 F5:2"]
THEME_B4 = ["Bb5:5 A5:3 G5:8", "G5:6 E5:3 C5:7", "F5:3 G5:3 A5:3 C6:7", "E6:8 C#6:4 A5:4"]
THEME_C1 = ["F5:16", "C5:11 D5:5", "Bb4:16", "A4:13 C5:3"]
THEME_C2 = ["D5:16", "F5:8 G5:8", "Bb5:12 A5:4", "E5:4 A5~:12"]
# the last return climbs past everything before it, with notes off the beat
THEME_A5 = ["A5:3 D6:3 F6:6 E6:2 D6:2", "D6:3 F6:3 Bb5:6 C6:2 D6:2",
            "C6:3 A5:3 F5:4 A5:2 C6:4", "G6:10 E6:2 D6:2 C6:2"]
THEME_A6 = ["F6:6 E6:2 D6:4 A5:2 D6:2", "F6:3 D6:3 Bb5:6 D6:2 F6:2",
            "G6:6 F6:2 D6:4 Bb5:4", "C#6:3 E6:3 G6:4 E6:2 C#6:4"]
# the theme A phrases as the bell plays them over the breakdown's chords (Bbmaj7 F Gm7 A/Dm)
BREAK_A1 = ["A4:6 D5:2 F5:4 E5:2 D5:2", "F5:6 D5:2 A4:4 C5:2 D5:2",
            "C5:6 A4:2 F4:4 G4:2 A4:2", "G4:10 r:2 E4:2 F4:2"]
BREAK_A2 = ["A4:6 D5:2 F5:4 A5:2 G5:2", "F5:6 D5:2 C6:4 A5:2 G5:2",
            "F5:4 E5:2 D5:2 G5~:4 Bb4:4", "D5:6 E5:2 A5:6 r:2"]
# section C's second phrase as it ends over Gm Bb A A7
THEME_C4 = ["D5:16", "F5:8 G5:8", "A5:12 G5:4", "E5:4 A5~:12"]
# the outro says the theme once more, unhurried, in longer and even notes
OUT_A1 = ["A4:4 D5:4 F5:6 E5:2", "F5:4 D5:4 Bb4:6 C5:2", "C5:4 A4:4 F4:6 G4:2", "G4:12 r:4"]
OUT_A2 = ["A4:4 D5:4 F5:6 G5:2", "F5:4 D5:4 Bb4:6 A4:2", "G4:4 Bb4:4 D5:6 E5:2", "C#5:12 r:4"]
ENDING_LEAD = ["G5:8 F5:8", "D5:8 F5:8", "E5:8 C#5:8", "E5:12 r:4"]


def parse_phrase(bars):
    """-> list of (row, cell note or 0 for rest, length, slide)."""
    events, row = [], 0
    for bar in bars:
        start = row
        for tok in bar.split():
            name, length = tok.split(":")
            length = int(length)
            slide = name.endswith("~")
            name = name.rstrip("~")
            events.append((row, 0 if name == "r" else note(name), length, slide))
            row += length
        assert row - start == BAR, bar
    return events

# ---------------------------------------------------------------- layers


# fills for the last bar of a pattern: a snare line and toms (step, note)
FILLS = {
    "snare": ("....x...x.x.xxXX", ((8, "A4"), (10, "F4"), (12, "D4"), (14, "A3"))),
    "toms": ("x.....x.....x..X", ((4, "A4"), (5, "A4"), (7, "F4"), (8, "F4"), (10, "D4"),
                                  (11, "D4"), (13, "A3"), (14, "A3"))),
    "triplet": ("..x..x..x..x.xxX", ((0, "D4"), (3, "F4"), (6, "A4"))),
}
KICK_VOL = {"x": 60, "X": 64}
SNARE_VOL = {"x": 54, "X": 54}   # the accent is where kick and snare meet: it sets the peak


def drums(p, kick, snare, hats, ohats="", bars=(0, 1, 2, 3), fill=False, hat_pan=None,
          alt=None, swing=False):
    """Grooves are 16-step strings: x normal, X accent, g ghost snare, - soft hat. `alt` is a
    groove for the odd bars; `swing` drags the off-beat hats by a tick."""
    main = dict(kick=kick, snare=snare, hats=hats, ohats=ohats)
    for b in bars:
        base = b * BAR
        last_fill = fill and b == bars[-1]
        g = alt if alt and b % 2 == 1 else main
        kick, hats, ohats = g["kick"], g["hats"], g.get("ohats", "")
        fill_snare, toms = FILLS["snare" if fill is True else fill] if last_fill else ("", ())
        sn = fill_snare or g["snare"]
        for s in range(BAR):
            r = base + s
            if kick and kick[s] in "xX":
                p.put(r, CH_KICK, DRUM_NOTE, I_KICK, VOL(KICK_VOL[kick[s]]))
            if sn and sn[s] in "xX":
                p.put(r, CH_SNARE, DRUM_NOTE, I_SNARE, VOL(SNARE_VOL[sn[s]]))
            elif sn and sn[s] == "g":
                # ghost: skip the snare's crack with a sample offset
                p.put(r, CH_SNARE, DRUM_NOTE, I_SNARE, VOL(28), FX_OFFSET, 0x04)
            if hats and hats[s] in "xX-":
                v = {"x": 22, "X": 30, "-": 14}[hats[s]]
                p.put(r, CH_HAT, DRUM_NOTE, I_HAT, VOL(v))
                if swing and s % 2:
                    p.ext(r, CH_HAT, EX_DELAY, 1)
            if ohats and ohats[s] == "o":
                p.put(r, CH_OHAT, note("G4"), I_HAT, VOL(24))
        for s, n in toms:
            p.put(base + s, CH_TOM, note(n), I_TOM, VOL(40))
        if last_fill and fill in (True, "snare"):
            p.ext(base + 12, CH_HAT, EX_RETRIG, 2)     # hat roll into the next bar
            p.ext(base + 14, CH_HAT, EX_RETRIG, 1)
    if hat_pan is not None:
        first = min((r for (r, c) in p.cells if c == CH_HAT), default=None)
        if first is not None:
            p.fx(first, CH_HAT, FX_PAN, hat_pan)


def crash(p, row, vol=28):
    p.put(row, CH_FX, DRUM_NOTE, I_CRASH, VOL(vol))


BASS_STYLES = {
    # (step, degree, volume) per bar; degree R root, O octave, F fifth
    "pulse": [(0, "R", 56), (3, "R", 40), (6, "O", 46), (10, "R", 44), (12, "O", 46), (14, "F", 40)],
    "drive": [(0, "R", 58), (2, "R", 38), (4, "O", 46), (6, "R", 40), (8, "R", 52), (10, "F", 40),
              (12, "O", 46), (14, "R", 40)],
    "long": [(0, "R", 54), (8, "F", 40), (12, "O", 36)],
    "half": [(0, "R", 54), (10, "R", 40)],
}


BASS_GAIN = 1.12


def bassline(p, chords, style, octave=2, slide_last=False, ch=CH_BASS, vol_scale=1.0):
    for b, ch_name in enumerate(chords):
        root = bass_note(ch_name, octave)
        fifth = root + 7
        for step, deg, vol in BASS_STYLES[style]:
            n = {"R": root, "O": root + 12, "F": fifth}[deg]
            p.put(b * BAR + step, ch, n, I_BASS, VOL(min(64, int(vol * vol_scale * BASS_GAIN))))
        if slide_last and b + 1 < len(chords):
            # glide into the next root: tone portamento, kept going by the volume column
            last = p.notes_at(b * BAR + 14, ch) or root
            nxt = min((bass_note(chords[b + 1], o) for o in (octave, octave + 1)),
                      key=lambda t: (abs(t - last), t))
            p.put(b * BAR + 15, ch, nxt, 0, 0, FX_TONE_PORTA, 0x20)


class Voicer:
    """Keeps four pad voices close to where they were (voice leading across patterns)."""

    def __init__(self):
        self.voices = [note("D3"), note("A3"), note("D4"), note("F4")]

    def voice(self, chord):
        tones = chord_tones(chord, note("C3"), note("C5"))
        new = []
        for v in self.voices:
            free = [t for t in tones if t not in new]
            new.append(min(free, key=lambda t: (abs(t - v), t)))
        root, iv = CHORDS[chord]
        for pc in [(PITCH_CLASS[root] + i) % 12 for i in iv][:4]:
            pcs = [(t - 1) % 12 for t in new]
            if pc in pcs:
                continue
            # a doubled tone gives way to the missing one, moving as little as it can
            best = None
            for i, v in enumerate(new):
                if pcs.count(pcs[i]) < 2:
                    continue
                for t in tones:
                    if (t - 1) % 12 == pc and t not in new:
                        cost = abs(t - v)
                        if best is None or cost < best[0]:
                            best = (cost, i, t)
            if best:
                new[best[1]] = best[2]
        new.sort()
        self.voices = new
        return new


VOICER = Voicer()
PAD_PANS = (84, 116, 140, 172)


def pads(p, chords, vol=36, swell=False, release_row=None):
    prev = [None] * 4
    for b, c in enumerate(chords):
        vs = VOICER.voice(c)
        for i, n in enumerate(vs):
            if n != prev[i]:
                # the four voices spread across the stereo field, low ones to the left
                p.put(b * BAR, CH_PADS[i], n, I_PAD, VOL(vol), FX_PAN, PAD_PANS[i])
                if swell:
                    p.ext(b * BAR + 8, CH_PADS[i], EX_FINE_VOL_UP, 3)
                prev[i] = n
    if release_row is not None:
        for chn in CH_PADS:
            p.off(release_row, chn)


ARP_SHAPES = {"up": [0, 1, 2, 3, 4, 3, 2, 1], "wave": [0, 2, 1, 3, 2, 4, 3, 5]}


def pluck_arp(p, chords, step=1, shape="up", low="D4", vol=30, accent=40, ch=CH_PLUCK):
    for b, c in enumerate(chords):
        tones = chord_tones(c, note(low), note(low) + 24)
        seq = ARP_SHAPES[shape]
        for i, s in enumerate(range(0, BAR, step)):
            n = tones[seq[i % len(seq)] % len(tones)]
            p.put(b * BAR + s, ch, n, I_PLUCK, VOL(accent if s % 4 == 0 else vol))


ARP_PARAMS = {(0, 3, 7): 0x37, (0, 4, 7): 0x47, (0, 4, 7, 10): 0x4A, (0, 3, 7, 10): 0x3A,
              (0, 4, 7, 11): 0x4B, (0, 3, 7, 14): 0x37, (0, 5, 7): 0x57}


def glass_arp(p, chords, octave=5, rows=12, vol=28):
    """Chip-style chords: one note per bar, the arpeggio effect plays the chord."""
    for b, c in enumerate(chords):
        root = bass_note(c, octave)
        param = ARP_PARAMS[CHORDS[c][1]]
        p.put(b * BAR, CH_GLASS, root, I_GLASS, VOL(vol), FX_ARP, param)
        for s in range(1, rows):
            p.fx(b * BAR + s, CH_GLASS, FX_ARP, param)
        p.off(b * BAR + rows, CH_GLASS)


def melody(p, bars, ch=CH_LEAD, ins=I_LEAD, vol=None, echo=False, vibrato=True, offset=0,
           scoop=False, transpose=0):
    ev = parse_phrase(bars)
    p.melody.add(ch)
    for i, (row, n, length, slide) in enumerate(ev):
        row += offset
        if n == 0:
            p.off(row, ch)
            continue
        n += transpose
        if slide:
            p.put(row, ch, n, 0, 0, FX_TONE_PORTA, 0x0C)
            if length > 1:
                p.put(row + 1, ch, vol=VPORTA(0))      # keep gliding at the same speed
        else:
            p.put(row, ch, n, ins, VOL(vol) if vol else 0)
            if scoop and length >= 8:
                p.ext(row, ch, EX_FINE_DOWN, 6)
                p.ext(row + 1, ch, EX_FINE_UP, 3)
                p.ext(row + 2, ch, EX_FINE_UP, 3)
        if vibrato and length >= 6:
            p.put(row + 3, ch, fx=FX_VIBRATO, param=0x52)
            for r in range(row + 4, row + length):
                p.put(r, ch, vol=VVIB_DEPTH(2))
        if echo:
            er = row + 3
            if er < p.rows - 2 and p.free(er, CH_ECHO):      # room left to release it
                p.put(er, CH_ECHO, n, ins, VPAN(5), FX_VOLUME, 18)
    # a note still held at the end of the phrase is left to ring into the next pattern


def counter(p, chords, rhythm=(0, 6, 10, 12), start="F5", end="A4", vol=34, delay_every=0):
    """Bell counter-line: chord tones nearest to a line falling (or rising) over the pattern."""
    s, e = note(start), note(end)
    total = len(chords) * BAR
    for b, c in enumerate(chords):
        tones = chord_tones(c, note("F4"), note("A5"))
        for k, step in enumerate(rhythm):
            r = b * BAR + step
            target = s + (e - s) * r / total
            n = min(tones, key=lambda t: (abs(t - target), t))
            if delay_every and k % delay_every == delay_every - 1:
                p.put(r, CH_COUNTER, n, I_BELL, VOL(vol - 8), FX_EXTENDED, (EX_DELAY << 4) | 3)
            else:
                p.put(r, CH_COUNTER, n, I_BELL, VOL(vol))


def choir(p, chords, ch=CH_CHOIR, low="A4", high="F5", vol=34, tremolo=False, swell=False):
    prev = None
    for b, c in enumerate(chords):
        tones = chord_tones(c, note(low), note(high))
        target = prev or tones[len(tones) // 2]
        n = min(tones, key=lambda t: (abs(t - target), t))
        if n != prev:
            p.put(b * BAR, ch, n, I_CHOIR, VOL(vol))
            p.put(b * BAR + 2, ch, vol=VVIB_SPEED(6))
            if swell:
                p.put(b * BAR + 4, ch, vol=VSLIDE_UP(1))
                p.put(b * BAR + 5, ch, vol=VSLIDE_UP(1))
            p.put(b * BAR + 8, ch, vol=VFINE_UP(4))
            p.put(b * BAR + 12, ch, vol=VFINE_DOWN(2))
        if tremolo:
            for s in range(4, 12):
                p.fx(b * BAR + s, ch, FX_TREMOLO, 0x62)
            # a set volume after the tremolo: the level it ends on never sticks
            p.put(b * BAR + 12, ch, vol=VOL(vol))
        prev = n


def air(p, n="C4", vol=30, off_row=None):
    p.put(0, CH_AIR, note(n), I_AIR, VOL(vol))
    if off_row is not None:
        p.off(off_row, CH_AIR)

# ---------------------------------------------------------------- the patterns

GROOVE_A = dict(kick="x.....x...x.....", snare="....x.......x..g", hats="x-x-X-x-x-x-X-xx")
GROOVE_B = dict(kick="x...x...x...x...", snare="....x.......x...", hats="x-xXx-xXx-xXx-xX",
                ohats="..o...o...o...o.")
GROOVE_HALF = dict(kick="x.........x.....", snare="........x.......", hats="x...x...x...x...")
# second bars, so that no one bar runs through a whole section
GROOVE_A_ALT = dict(kick="x.....x...x...x.", snare="....x.......x.g.", hats="x-x-X-x-x-x-X-x-")
GROOVE_B_ALT = dict(kick="x...x...x...x.x.", snare="....x.......x..x", hats="x-xXx-xXx-xXx-xX",
                    ohats="..o...o...o.....")
# the return drives on: four on the floor with a pickup, accents on the back beat
GROOVE_R = dict(kick="x...x...x...x..x", snare="....X.......X...", hats="x-xXx-xXx-xXx-xX",
                ohats="..o...o...o...o.")
GROOVE_R_ALT = dict(kick="x...x...x.x.x...", snare="....X..g....X.g.", hats="x-xXx-xXx-xXx-xX",
                    ohats="..o...o...o...o.")
# theme B's return breaks its groove: the kick off the beat, a ghost before the back beat
GROOVE_BR = dict(kick="x.....x...x.....", snare="....x..g....x...", hats="x.x.x.x.x.x.x.x.",
                 ohats="......o.......o.")
GROOVE_BR_ALT = dict(kick="x.....x...x..x..", snare="....x.......x.g.", hats="x.x.x.x.x.xXx.x.",
                     ohats="......o.........")
# in the swung part of section C the hats carry the swing
GROOVE_SWUNG = dict(kick="x.........x.....", snare="........x.......", hats="x-x-x-x-x-x-x-x-")


def new(chords=None, rows=ROWS):
    """An empty pattern; `chords` (one a bar) is the harmony the melody check reads. Every
    row is stored, heard or not: a pattern is only as long as it is played."""
    p = Score(rows, CHANNELS)
    p.chords = list(chords) if chords else []
    p.melody = set()        # the channels melody() writes: the rub check moves others
    return p


CONDUCTOR_CHANNELS = (CH_TOM, CH_FX, CH_SUB, CH_OHAT, CH_KICK)


def conduct(p, row, fx, param):
    """Song-level effects go in the first effect column that is free on that row."""
    for ch in CONDUCTOR_CHANNELS:
        c = p.cells.get((row, ch))
        if c is None or (c[3] == 0 and c[4] == 0):
            p.fx(row, ch, fx, param)
            return
    raise ValueError("no free effect column on row %d" % row)


def intro1():
    p = new(PROG_A1)
    p.fx(0, CH_KICK, FX_GLOBAL_VOL, 12)         # start low (before any voice) and fill the room
    for r in range(2, 26, 4):
        conduct(p, r, FX_GLOBAL_SLIDE, 0x20)
    pads(p, PROG_A1, vol=30, swell=True)
    air(p, "C4", 34)
    p.put(32, CH_COUNTER, note("A5"), I_BELL, VOL(26))
    p.put(38, CH_COUNTER, note("F5"), I_BELL, VOL(22))
    p.put(48, CH_COUNTER, note("E5"), I_BELL, VOL(24))
    p.put(54, CH_COUNTER, note("G5"), I_BELL, VOL(20))
    return p


def intro2():
    p = new(PROG_A2)
    pads(p, PROG_A2, vol=30)
    pluck_arp(p, PROG_A2, step=2, vol=22, accent=30)
    drums(p, "", "", "x...x...x...x...", hat_pan=200)
    choir(p, PROG_A2, vol=18)
    return p


def intro3():
    p = new(PROG_A1)
    pads(p, PROG_A1, vol=32)
    pluck_arp(p, PROG_A1, step=1, vol=22, accent=32)
    drums(p, "x.........x.....", "", "x-x-x-x-x-x-x-x-", hat_pan=190)
    bassline(p, PROG_A1, "long")
    return p


def intro4():
    p = new(PROG_A2)
    pads(p, PROG_A2, vol=32)
    pluck_arp(p, PROG_A2, step=1, vol=24, accent=34)
    drums(p, "x.....x...x.....", "....x.......x...", "x-x-x-x-x-x-x-xx", fill=True)
    bassline(p, PROG_A2, "pulse")
    # a riser of air, sliding up through the last bar
    p.put(48, CH_AIR, note("C3"), I_AIR, VOL(30), FX_PORTA_UP, 0x03)
    for r in range(49, 64):
        p.fx(r, CH_AIR, FX_PORTA_UP, 0)
    p.off(63, CH_AIR)
    return p


def theme_a(phrase, prog, counter_on=False, glass=False, fill=False, echo=False, lead_vol=None,
            full=False, transpose=0, climax=False):
    """`climax`: the last climb, a step up from the return before it: the pads, plucks and
    bell come forward and a third choir voice fills the middle."""
    p = new(prog)
    crash(p, 0, 44 if full else 28)
    if full:
        drums(p, fill=fill, alt=GROOVE_R_ALT, swing=True, **GROOVE_R)
    else:
        drums(p, fill=fill, alt=GROOVE_A_ALT, **GROOVE_A)
    bassline(p, prog, "drive" if full else "pulse", vol_scale=1.25 if climax else 1.0)
    pads(p, prog, vol=36 if climax else 22 if full else 26)
    pluck_arp(p, prog, step=1, shape="wave", vol=26 if climax else 18, accent=34 if climax else 26)
    if full:
        # the return carries everything: a sub octave under the bass, the choir in two
        # registers and a crash halfway
        crash(p, 32, 22)
        bassline(p, prog, "half", octave=1, ch=CH_SUB, vol_scale=0.8)
        choir(p, prog, low="D5", high="A5", vol=28 if climax else 22)
        choir(p, prog, ch=CH_CHOIR2, low="D4", high="A4", vol=24 if climax else 18)
    melody(p, phrase, vol=lead_vol or (54 if climax else 46 if full else None), echo=echo,
           transpose=transpose)
    if counter_on:
        counter(p, prog, delay_every=4, vol=42 if climax else 34)
    if glass:
        glass_arp(p, prog, rows=8)
    return p


def theme_b(phrase, prog, fill=False, start="A4", end="F5", again=False):
    """`again`: the return after section C, the same melody over a new accompaniment: a
    broken groove, the bass pulsing instead of driving, plucks in place of the glass, the
    choir voiced high over the pads and the bell's counter-line rising on off-beats."""
    p = new(prog)
    crash(p, 0)
    if again:
        drums(p, alt=GROOVE_BR_ALT, **GROOVE_BR)
        bassline(p, prog, "pulse")
        pads(p, prog, vol=18)
        pluck_arp(p, prog, step=2, shape="wave", low="A4", vol=18, accent=24)
        choir(p, prog, low="F5", high="C6", vol=20)
    else:
        drums(p, fill=fill, alt=GROOVE_B_ALT, swing=True, **GROOVE_B)
        bassline(p, prog, "drive", slide_last=True)
        pads(p, prog, vol=20)
        glass_arp(p, prog, vol=22)
    melody(p, phrase, echo=True, scoop=True)
    if again:
        counter(p, prog, rhythm=(2, 6, 10, 13), start=end, end=start, vol=22)
    else:
        # bell and low choir stay behind the lead here; the return brings them up
        counter(p, prog, rhythm=(0, 4, 8, 12), start=start, end=end, vol=18)
    choir(p, prog, ch=CH_CHOIR2, low="D4", high="A4", vol=14)
    return p


def breakdown(prog, phrase=None, loop=False, tempo=None, last=False):
    p = new(prog)
    if tempo:
        conduct(p, 0, FX_SPEED, tempo)
    pads(p, prog, vol=30, swell=True)
    choir(p, prog, vol=26, tremolo=True, swell=True)
    air(p, "G3", 30)
    if phrase:
        melody(p, phrase, ch=CH_COUNTER, ins=I_BELL, vol=44, vibrato=False)
    pluck_arp(p, prog, step=2, shape="wave", low="A4", vol=20, accent=26)
    bassline(p, prog, "long", vol_scale=0.8)
    if loop:
        # play the first bar twice
        conduct(p, 0, FX_EXTENDED, (EX_LOOP << 4) | 0)
        conduct(p, 15, FX_EXTENDED, (EX_LOOP << 4) | 1)
    return p


def build():
    """The build before section C: snare roll with multi-retrigger, a rising air,
    three bars long (the pattern breaks early) and a held breath at the end."""
    p = new(PROG_END[:3])
    conduct(p, 0, FX_SPEED, 125)
    pads(p, PROG_END[:3], vol=32)
    bassline(p, PROG_END[:3], "drive", vol_scale=1.1)
    drums(p, "x...x...x...x...", "", "x-x-x-x-x-x-x-x-", bars=(0, 1, 2))
    # the roll starts at a real level and rises: eighths, sixteenths, then every tick third
    for r in range(0, 16, 2):
        p.put(r, CH_SNARE, DRUM_NOTE, I_SNARE, VOL(36 + r // 2))
    for r in range(16, 32):
        p.put(r, CH_SNARE, DRUM_NOTE, I_SNARE, VOL(50 + (r - 16) // 2))
    for r in range(32, 46):
        # a hit on every row and one more on its third tick, each a little louder
        p.put(r, CH_SNARE, DRUM_NOTE, I_SNARE, VOL(min(64, 56 + (r - 32))), FX_MULTI_RETRIG,
              0x93 if r == 32 else 0)
    p.put(0, CH_AIR, note("C3"), I_AIR, VOL(26), FX_PORTA_UP, 0x01)
    for r in range(1, 47):
        p.fx(r, CH_AIR, FX_PORTA_UP, 0)
    p.put(0, CH_SUB, note("D3"), I_BASS, VOL(16), FX_PORTA_DOWN, 0x02)
    for r in range(1, 16):
        p.fx(r, CH_SUB, FX_PORTA_DOWN, 0)
    p.off(16, CH_SUB)
    for chn in CH_PADS:
        for r in range(32, 46, 4):
            p.fx(r, chn, FX_VOLSLIDE, 0x10 if r == 32 else 0)   # swell into the stop
        p.ext(46, chn, EX_CUT, 3)                   # everything stops short...
    for chn in (CH_AIR, CH_SNARE, CH_HAT):
        p.ext(46, chn, EX_CUT, 3)
    p.cells[(46, CH_BASS)] = [0, 0, 0, FX_EXTENDED, (EX_CUT << 4) | 1]  # cuts act from tick 1
    del p.cells[(47, CH_HAT)]                       # the breath is silent to its end
    conduct(p, 46, FX_EXTENDED, (EX_PATTERN_DELAY << 4) | 4)   # ...and the room holds its breath
    conduct(p, 47, FX_BREAK, 0)
    return p


def section_c(prog, phrase, swing=False, lead_ins=I_CHOIR, entry=False):
    p = new(prog)
    if not swing:
        conduct(p, 0, FX_SPEED, 6)                  # straight time again after the swing
    drums(p, **(GROOVE_SWUNG if swing else GROOVE_HALF))
    if entry:
        # out of the held breath: a crash and a full kick on the first row
        crash(p, 0, 40)
        p.put(0, CH_KICK, DRUM_NOTE, I_KICK, VOL(64))
    bassline(p, prog, "half")
    pads(p, prog, vol=24)
    melody(p, phrase, ch=CH_CHOIR, ins=lead_ins, vol=46, vibrato=False)
    counter(p, prog, rhythm=(0, 3, 6, 10, 12), start="D5", end="A5", vol=24)
    air(p, "C4", 24)
    if swing:
        for r in range(0, ROWS, 2):
            conduct(p, r, FX_SPEED, 7)
            conduct(p, r + 1, FX_SPEED, 5)
    return p


def outro(prog, phrase=None, drums_on=True, rit=False):
    p = new(prog)
    if drums_on:
        drums(p, "x.....x...x.....", "....x.......x...", "x-x-x-x-x-x-x-x-")
    pads(p, prog, vol=28)
    pluck_arp(p, prog, step=2, vol=20, accent=26)
    bassline(p, prog, "long")
    if phrase:
        melody(p, phrase, echo=True)
    for b in range(4):
        for chn in CH_PADS:
            p.ext(b * BAR + 8, chn, EX_FINE_VOL_DOWN, 2)
    if rit:
        for r in range(52, 63):
            p.fx(r, CH_LEAD, FX_VOLSLIDE, 0x01)
        for r, t in ((48, 120), (52, 115), (56, 110), (60, 104)):
            conduct(p, r, FX_SPEED, t)
        for chn in CH_PADS:
            p.put(48, chn, vol=VSLIDE_DOWN(1))
    return p


def last_bar():
    """One bar on A7 after the slowing outro, toms falling into the final chord."""
    p = new(["A7"], rows=BAR)
    for chn, n in zip(CH_PADS, ("E3", "A3", "C#4", "G4")):
        p.put(0, chn, note(n), I_PAD, VOL(30))
    p.put(0, CH_BASS, note("A1"), I_BASS, VOL(44))
    p.put(0, CH_LEAD, note("E5"), I_LEAD, VOL(34))
    p.put(8, CH_LEAD, note("C#5"), I_LEAD, VOL(30))
    for s, n in ((8, "A4"), (10, "F4"), (12, "D4"), (14, "A3")):
        p.put(s, CH_TOM, note(n), I_TOM, VOL(30 + s))
    p.put(12, CH_SNARE, DRUM_NOTE, I_SNARE, VOL(40))
    p.put(14, CH_SNARE, DRUM_NOTE, I_SNARE, VOL(48))
    return p


def ending():
    """The last order: the final D minor chord, then silence. Slower speed so the pattern
    lasts well past ten seconds (56 rows: 11.2 s)."""
    p = new(rows=56)
    conduct(p, 0, FX_SPEED, 8)
    conduct(p, 1, FX_SPEED, 100)
    # the last hit: everything on the downbeat
    crash(p, 0, 64)
    p.put(0, CH_KICK, DRUM_NOTE, I_KICK, VOL(64))
    p.put(0, CH_SNARE, DRUM_NOTE, I_SNARE, VOL(48))
    p.put(0, CH_TOM, note("D3"), I_TOM, VOL(56))
    p.put(0, CH_BASS, note("D2"), I_BASS, VOL(64))
    p.put(0, CH_SUB, note("D1"), I_BASS, VOL(36))
    for chn, n in zip(CH_PADS, ("D3", "A3", "D4", "F4")):
        p.put(0, chn, note(n), I_PAD, VOL(34))
    p.put(0, CH_CHOIR, note("A4"), I_CHOIR, VOL(32))
    p.put(0, CH_CHOIR2, note("D5"), I_CHOIR, VOL(24))
    p.put(0, CH_LEAD, note("D5"), I_LEAD, VOL(36))
    p.put(0, CH_AIR, note("C4"), I_AIR, VOL(26))
    for r, n in ((0, "D5"), (4, "F5"), (8, "A5"), (12, "D6")):
        p.put(r, CH_COUNTER, note(n), I_BELL, VOL(30 - r))
    for r, n in ((2, "A4"), (6, "D5"), (10, "F5")):
        p.put(r, CH_PLUCK, note(n), I_PLUCK, VOL(22))
    p.put(16, CH_LEAD, KEY_OFF)
    p.put(12, CH_BASS, KEY_OFF)
    p.put(12, CH_SUB, KEY_OFF)
    # the chord rings out on the instruments' own fades: the pads, keyed off last, die away
    # just before the program stops
    for chn in CH_PADS:
        for r in range(12, PAD_RELEASE_ROW, 2):
            p.put(r, chn, vol=VFINE_DOWN(2))
        p.fx(PAD_RELEASE_ROW, chn, FX_KEY_OFF, 0)
    p.put(26, CH_CHOIR, KEY_OFF)
    p.put(26, CH_CHOIR2, KEY_OFF)
    p.put(8, CH_AIR, KEY_OFF)
    return p


PAD_RELEASE_ROW = 32

# ---------------------------------------------------------------- the form

ORDER = [
    "intro1", "intro2", "intro3", "intro4",
    "a1", "a2", "a3", "a4",
    "b1", "b2", "b3", "b4",
    "a1", "a2", "a5", "a6",
    "brk1", "brk2", "brk3", "build",
    "c1", "c2", "c3", "c4",
    "b1r", "b2r", "b1r", "b4",
    "r1", "r2", "a5", "a6", "r5", "r6",
    "out1", "out2", "out3", "last", "end",
]


def build_patterns():
    global VOICER
    VOICER = Voicer()
    makers = {
        "intro1": intro1, "intro2": intro2, "intro3": intro3, "intro4": intro4,
        "a1": lambda: theme_a(THEME_A1, PROG_A1),
        "a2": lambda: theme_a(THEME_A2, PROG_A2, fill=True),
        "a3": lambda: theme_a(THEME_A3, PROG_A1, counter_on=True),
        "a4": lambda: theme_a(THEME_A4, PROG_A2, counter_on=True, fill="triplet"),
        "b1": lambda: theme_b(THEME_B1, PROG_B1),
        "b2": lambda: theme_b(THEME_B2, PROG_B2),
        "b3": lambda: theme_b(THEME_B3, PROG_B1, start="F5", end="A4"),
        "b4": lambda: theme_b(THEME_B4, PROG_B2, fill="toms", start="F5", end="A4"),
        "a5": lambda: theme_a(THEME_A3, PROG_A1, counter_on=True, glass=True, echo=True),
        "a6": lambda: theme_a(THEME_A4, PROG_A2, counter_on=True, glass=True, fill=True),
        "b1r": lambda: theme_b(THEME_B1, PROG_B1, again=True),
        "b2r": lambda: theme_b(THEME_B2, PROG_B2, again=True),
        "brk1": lambda: breakdown(PROG_C1, tempo=112),
        "brk2": lambda: breakdown(PROG_C2, phrase=BREAK_A1),
        "brk3": lambda: breakdown(PROG_C1, phrase=BREAK_A2, loop=True),
        "build": build,
        "c1": lambda: section_c(PROG_C1, THEME_C1, entry=True),
        "c2": lambda: section_c(PROG_C2, THEME_C2, swing=True),
        "c3": lambda: section_c(PROG_C1, THEME_C1, lead_ins=I_LEAD),
        "c4": lambda: section_c(PROG_END, THEME_C4),
        "r1": lambda: theme_a(THEME_A1, PROG_A1, counter_on=True, glass=True, echo=True, full=True,
                              transpose=12),
        "r2": lambda: theme_a(THEME_A2, PROG_A2, counter_on=True, glass=True, echo=True, full=True),
        "r5": lambda: theme_a(THEME_A5, PROG_A1, counter_on=True, glass=True, echo=True, full=True,
                              climax=True),
        "r6": lambda: theme_a(THEME_A6, PROG_A2, counter_on=True, glass=True, fill="triplet",
                              echo=True, full=True, climax=True),
        "out1": lambda: outro(PROG_A1, OUT_A1),
        "out2": lambda: outro(PROG_A2, OUT_A2),
        "out3": lambda: outro(PROG_END, ENDING_LEAD, drums_on=False, rit=True),
        "last": last_bar,
        "end": ending,
    }
    names, patterns = [], []
    for name in ORDER:
        if name not in names:
            names.append(name)
            p = makers[name]()
            resolve_rubs(p)
            duck_bass(p)
            thin_drums(p)
            patterns.append(p)
    orders = [names.index(n) for n in ORDER]
    release_hanging_notes(patterns, orders)
    for p in patterns:
        balance(p)
        scale_volumes(p, MIX)
    return patterns, orders


DRUM_CHANNELS = (CH_KICK, CH_SNARE, CH_HAT, CH_OHAT, CH_TOM)
BASS_DUCK = 0.55


def duck_bass(p):
    """A bass note struck with the kick is played softer: the kick owns the low end at its
    hits, and the bass's accents move between them."""
    for (r, ch), c in list(p.cells.items()):
        if ch != CH_KICK or not 1 <= c[0] <= 96:
            continue
        for b in (CH_BASS, CH_SUB):
            f = p.cells.get((r, b))
            if f and 1 <= f[0] <= 96 and 0x10 <= f[2] <= 0x50:
                f[2] = 0x10 + int((f[2] - 0x10) * BASS_DUCK + 0.5)


def thin_drums(p):
    """Drums have no envelopes, so a repeated hit only needs the instrument once per
    pattern; leaving it out also keeps a pan set with 8xx."""
    for ch in DRUM_CHANNELS:
        last = None
        for r in range(p.rows):
            c = p.cells.get((r, ch))
            if not c or not c[0]:
                continue
            if c[1] and c[1] == last and 0x10 <= c[2] <= 0x50:
                c[1] = 0
            elif c[1]:
                last = c[1]


# The whole score is written at its final levels; MIX stays as the one knob for the overall
# level. It was set from the measured peak of the real render (tools/compose/mixstats.py
# prints it), and compose_check holds loudness and peak in range on that render.
MIX = 1.1


# The balance of the mix, one factor an instrument on every volume the score gives it (and
# on its default volume): measured against real modules, the lead and the other voices in
# 500-2000 Hz were too loud, the hats and the crash buried.
GAIN = {I_LEAD: 0.6, I_BELL: 0.7, I_GLASS: 0.75, I_HAT: 1.45, I_CRASH: 2.3}


def balance(p):
    current = {}
    for r in range(p.rows):
        for ch in range(CHANNELS):
            f = p.cells.get((r, ch))
            if not f:
                continue
            if f[1]:
                current[ch] = f[1]
            k = GAIN.get(current.get(ch), 1.0)
            if 0x10 <= f[2] <= 0x50:
                f[2] = 0x10 + scale_volume(f[2] - 0x10, k)
            if f[3] == FX_VOLUME:
                f[4] = scale_volume(f[4], k)


def scale_volume(v, k):
    return min(64, int(v * k + 0.5))


def scale_volumes(p, k):
    for f in p.cells.values():
        if 0x10 <= f[2] <= 0x50:
            f[2] = 0x10 + scale_volume(f[2] - 0x10, k)
        if f[3] == FX_VOLUME:
            f[4] = scale_volume(f[4], k)


SUSTAINING = {I_BASS, I_LEAD, I_PAD, I_AIR, I_CHOIR, I_GLASS}


def last_played_row(p):
    ends = [r for (r, c), f in p.cells.items() if f[3] in (FX_BREAK, 0xB)]
    return min(ends) if ends else p.rows - 1


def release_hanging_notes(patterns, orders):
    """A held note must not sound on into music that no longer has it: where a pattern ends
    with a sustained note on a channel that some following pattern does not play at once,
    the note is keyed off on the pattern's last row."""
    followers = {}
    for a, b in zip(orders, orders[1:]):
        followers.setdefault(a, set()).add(b)
    for pi, p in enumerate(patterns):
        end = last_played_row(p)
        for ch in range(CHANNELS):
            ins, held = 0, False
            for r in range(end + 1):
                c = p.cells.get((r, ch))
                if not c:
                    continue
                if c[1]:
                    ins = c[1]
                if 1 <= c[0] <= 96:
                    held = True
                elif c[0] == KEY_OFF or c[3] == FX_KEY_OFF:
                    held = False
            if not held or ins not in SUSTAINING:
                continue
            for f in followers.get(pi, ()):
                q = patterns[f]
                if not any(1 <= q.notes_at(r, ch) <= 96 for r in range(4)):
                    c = p.cell(end, ch)
                    if c[0] == 0:
                        c[0] = KEY_OFF
                    break


# ---------------------------------------------------------------- the harmony check

MELODY_CHANNELS = (CH_LEAD, CH_COUNTER, CH_CHOIR, CH_CHOIR2)
HELD_ROWS = 4       # a quarter note or longer is heard against the chord, not passed through


def chord_pitch_classes(chord):
    root, iv = CHORDS[chord]
    return {(PITCH_CLASS[root] + i) % 12 for i in iv}


def held_notes(p, ch):
    """(row, cell note, rows held) of every note on `ch`, held to the next note or key-off."""
    end = last_played_row(p) + 1
    marks = sorted(r for (r, c), f in p.cells.items() if c == ch and f[0] and r < end)
    out = []
    for i, r in enumerate(marks):
        n = p.cells[(r, ch)][0]
        if 1 <= n <= 96:
            out.append((r, n, (marks[i + 1] if i + 1 < len(marks) else end) - r))
    return out


def harmony_clashes(patterns):
    """Held melody notes that are no chord tone but a semitone from one: a semitone above a
    chord tone (a flat ninth against it) or below the root (a major seventh over the bass).
    A ninth on a minor chord passes. -> list of readable findings."""
    found = []
    for pi, p in enumerate(patterns):
        for ch in MELODY_CHANNELS:
            for row, n, length in held_notes(p, ch):
                if length < HELD_ROWS:
                    continue
                for bar in range(row // BAR, min(len(p.chords), (row + length - 1) // BAR + 1)):
                    pcs = chord_pitch_classes(p.chords[bar])
                    pc = (n - 1) % 12
                    root = chord_root(p.chords[bar])
                    if pc not in pcs and ((pc - 1) % 12 in pcs or (pc + 1) % 12 == root):
                        found.append("pattern %d row %d channel %d: note %d held %d rows over %s"
                                     % (pi, row, ch, n, length, p.chords[bar]))
    return found


# ---------------------------------------------------------------- the rub check

PITCHED = {I_BASS, I_LEAD, I_BELL, I_PAD, I_PLUCK, I_CHOIR, I_GLASS}
# rows a note of a one-shot or decaying instrument is heard for at most
HEARD_ROWS = {I_PLUCK: 2, I_BELL: 40}
RUB_INTERVALS = (1, 13)     # a semitone, a minor ninth
RUB_ROWS = 2


def sounding(p):
    """Per row of `p`, the pitched notes heard: {channel: (instrument, set of notes, row the
    note was struck)}, the notes of an arpeggio included."""
    end = last_played_row(p) + 1
    rows = [dict() for _ in range(end)]
    for ch in range(CHANNELS):
        n = ins = start = 0
        for r in range(end):
            c = p.cells.get((r, ch))
            if c:
                if c[1]:
                    ins = c[1]
                if 1 <= c[0] <= 96:
                    n, start = c[0], r
                elif c[0] == KEY_OFF or c[3] == FX_KEY_OFF:
                    n = 0
                if c[3] == FX_EXTENDED and c[4] >> 4 == EX_CUT:
                    n = 0
            if not n or ins not in PITCHED or r - start >= HEARD_ROWS.get(ins, ROWS):
                continue
            heard = {n}
            if c and c[3] == FX_ARP and c[4]:
                heard |= {n + (c[4] >> 4), n + (c[4] & 15)}
            rows[r][ch] = (ins, heard, start)
    return rows


def rubs_in(p):
    """[(first row, last row, (channel, note, struck), (channel, note, struck))] of notes of
    different instruments a semitone or a minor ninth apart, heard together RUB_ROWS rows
    or more."""
    found, run = [], {}
    for r, heard in enumerate(sounding(p) + [{}]):
        now = set()
        chans = sorted(heard)
        for i, a in enumerate(chans):
            for b in chans[i + 1:]:
                if heard[a][0] == heard[b][0]:
                    continue
                for x in heard[a][1]:
                    for y in heard[b][1]:
                        if abs(x - y) in RUB_INTERVALS:
                            now.add(((a, x, heard[a][2]), (b, y, heard[b][2])))
        for k in list(run):
            if k not in now:
                start = run.pop(k)
                if r - start >= RUB_ROWS:
                    found.append((start, r - 1) + k)
        for k in now:
            run.setdefault(k, r)
    return found


def semitone_rubs(patterns):
    """The rubs of every pattern as readable findings."""
    return ["pattern %d rows %d-%d: channel %d note %d against channel %d note %d"
            % (pi, a, b, x[0], x[1], y[0], y[1])
            for pi, p in enumerate(patterns) for a, b, x, y in rubs_in(p)]


# who gives way in a rub: the melody (as melody() wrote it) and the lead never; then these,
# the last first
GIVES_WAY = (CH_BASS, CH_SUB, CH_COUNTER, CH_CHOIR, CH_CHOIR2) + CH_PADS + (CH_GLASS,
                                                                           CH_PLUCK, CH_ECHO)


def resolve_rubs(p):
    """Moves the accompanying note of every rub: to another tone of its chord (pads, choir,
    bell, pluck), to an open arpeggio (glass), or leaves it out (echo)."""
    for _ in range(200):
        rubs = rubs_in(p)
        if not rubs:
            return
        a, b, x, y = rubs[0]
        rank = lambda ch: GIVES_WAY.index(ch) if ch in GIVES_WAY and ch not in p.melody else -1
        mover, other = (x, y) if rank(x[0]) > rank(y[0]) else (y, x)
        give_way(p, mover, other[1])
    raise ValueError("rubs left in a pattern: %s" % rubs_in(p)[:1])


def give_way(p, mover, against):
    ch, n, struck = mover
    c = p.cells[(struck, ch)]
    if ch == CH_ECHO:
        c[0], c[1] = KEY_OFF, 0
        return
    if ch == CH_GLASS:
        if n == c[0]:
            c[0], c[1] = KEY_OFF, 0
            return
        # the arpeggio keeps two of its chord's tones (or the octave) that do not rub
        offs = sorted({c[4] >> 4, c[4] & 15, 7, 12} - {0})
        pairs = [(i, j) for i in offs for j in offs if i < j
                 and abs(c[0] + i - against) not in RUB_INTERVALS
                 and abs(c[0] + j - against) not in RUB_INTERVALS]
        r = struck
        while r < p.rows and p.cells.get((r, ch), [0, 0, 0, -1])[3] == FX_ARP:
            if pairs:
                p.cells[(r, ch)][4] = pairs[0][0] << 4 | pairs[0][1]
            r += 1
        if not pairs:
            c[0], c[1] = KEY_OFF, 0
        return
    held = [r for r, heard in enumerate(sounding(p)) if heard.get(ch, (0, 0, -1))[2] == struck]
    chords = {p.chords[r // BAR] for r in held if r // BAR < len(p.chords)}
    ok = [t for t in range(c[0] - 7, c[0] + 8)
          if t != c[0] and all((t - 1) % 12 in chord_pitch_classes(k) for k in chords)
          and abs(t - against) not in RUB_INTERVALS]
    if ok:
        c[0] = min(ok, key=lambda t: (abs(t - c[0]), t))
    else:
        c[0], c[1] = KEY_OFF, 0
