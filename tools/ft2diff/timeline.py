"""The row timeline of a generated module: where each row and each of its ticks starts, in frames
at 44,100 Hz. Generated modules play their one pattern once, with no jumps, breaks, loops or row
delays, so the timeline depends only on speed and tempo: Fxx below 0x20 sets the speed, from 0x20
the tempo, from the row it sits on; channels are read left to right, so the rightmost of a kind
wins. A tick lasts the whole frames of 2.5 s / tempo (110250 / tempo, rounded down), the count
both players use. The same timeline serves both renders: where they disagree on it, the rows
that follow are heard apart, which is a difference found, not a misalignment."""

RATE = 44100


def tick_frames(tempo):
    return RATE * 5 // (2 * tempo)


def rows(module):
    """Per row: (first frame, [first frame of each tick], frame after the row)."""
    speed, tempo = module["speed"], module["tempo"]
    frame = 0
    out = []
    for row in module["cells"]:
        for cell in row:
            if cell[3] == 0xF and cell[4]:
                if cell[4] < 0x20:
                    speed = cell[4]
                else:
                    tempo = cell[4]
        length = tick_frames(tempo)
        ticks = [frame + k * length for k in range(speed)]
        out.append((frame, ticks, frame + speed * length))
        frame += speed * length
    return out


def total_frames(module):
    timeline = rows(module)
    return timeline[-1][2] if timeline else 0
