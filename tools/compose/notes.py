"""Note names, chords and the small pattern-writing helpers the score uses."""

from xmfile import Pattern

PITCH_CLASS = {"C": 0, "C#": 1, "Db": 1, "D": 2, "D#": 3, "Eb": 3, "E": 4, "F": 5, "F#": 6,
               "Gb": 6, "G": 7, "G#": 8, "Ab": 8, "A": 9, "A#": 10, "Bb": 10, "B": 11}
KEY_OFF = 97

# effect numbers as the XM format has them
FX_ARP, FX_PORTA_UP, FX_PORTA_DOWN, FX_TONE_PORTA, FX_VIBRATO = 0x0, 0x1, 0x2, 0x3, 0x4
FX_TREMOLO, FX_PAN, FX_OFFSET, FX_VOLSLIDE = 0x7, 0x8, 0x9, 0xA
FX_BREAK, FX_VOLUME, FX_EXTENDED, FX_SPEED = 0xD, 0xC, 0xE, 0xF
FX_GLOBAL_VOL, FX_GLOBAL_SLIDE, FX_KEY_OFF, FX_MULTI_RETRIG = 16, 17, 20, 27
EX_FINE_UP, EX_FINE_DOWN, EX_LOOP, EX_RETRIG = 0x1, 0x2, 0x6, 0x9
EX_FINE_VOL_UP, EX_FINE_VOL_DOWN, EX_CUT, EX_DELAY, EX_PATTERN_DELAY = 0xA, 0xB, 0xC, 0xD, 0xE

# volume-column bytes
def VOL(v): return 0x10 + v
def VSLIDE_DOWN(x): return 0x60 + x
def VSLIDE_UP(x): return 0x70 + x
def VFINE_DOWN(x): return 0x80 + x
def VFINE_UP(x): return 0x90 + x
def VVIB_SPEED(x): return 0xA0 + x
def VVIB_DEPTH(x): return 0xB0 + x
def VPAN(x): return 0xC0 + x
def VPORTA(x): return 0xF0 + x


def note(name):
    """'D4', 'C#5', 'Bb3' -> cell note (1 = C-0)."""
    pc, octave = name[:-1], int(name[-1])
    return octave * 12 + PITCH_CLASS[pc] + 1


CHORDS = {
    "Dm": ("D", (0, 3, 7)), "Gm": ("G", (0, 3, 7)), "Am": ("A", (0, 3, 7)),
    "Bb": ("Bb", (0, 4, 7)), "C": ("C", (0, 4, 7)), "F": ("F", (0, 4, 7)),
    "A": ("A", (0, 4, 7)), "A7": ("A", (0, 4, 7, 10)), "Dm9": ("D", (0, 3, 7, 14)),
    "Bbmaj7": ("Bb", (0, 4, 7, 11)), "Gm7": ("G", (0, 3, 7, 10)), "Dsus": ("D", (0, 5, 7)),
    "C/E": ("C", (0, 4, 7)), "Fmaj7": ("F", (0, 4, 7, 11)),
}


def chord_root(chord):
    return PITCH_CLASS[CHORDS[chord][0]]


def chord_tones(chord, low, high):
    """Cell notes of the chord between low and high (inclusive)."""
    root, iv = CHORDS[chord]
    pcs = {(PITCH_CLASS[root] + i) % 12 for i in iv}
    return [n for n in range(low, high + 1) if (n - 1) % 12 in pcs]


def bass_note(chord, octave):
    return octave * 12 + chord_root(chord) + 1


class Score(Pattern):
    """A pattern with musician-friendly writers."""

    def put(self, row, ch, n=0, ins=0, vol=0, fx=None, param=0):
        if row >= self.rows:
            return
        c = self.cell(row, ch)
        if n:
            c[0] = n
        if ins:
            c[1] = ins
        if vol:
            c[2] = vol
        if fx is not None:
            c[3], c[4] = fx, param

    def fx(self, row, ch, fx, param=0):
        self.put(row, ch, fx=fx, param=param)

    def ext(self, row, ch, sub, x):
        self.put(row, ch, fx=FX_EXTENDED, param=(sub << 4) | x)

    def off(self, row, ch):
        self.put(row, ch, n=KEY_OFF)

    def free(self, row, ch):
        return (row, ch) not in self.cells or not any(self.cells[(row, ch)])

    def notes_at(self, row, ch):
        c = self.cells.get((row, ch))
        return c[0] if c else 0
