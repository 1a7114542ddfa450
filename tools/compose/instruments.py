"""The thirteen instruments of the song: how each sample is made and how it is tuned,
enveloped and panned. Every sound is synthesised in synth.py."""

import synth
from dmath import exp2, power
from xmfile import (Sample, Instrument, Envelope, LOOP_NONE, LOOP_FORWARD, LOOP_PINGPONG)

A4_NOTE = 57          # 0-based note number of A-4 (cell note 58)
C5_NOTE = 60


def tuning_for_rate(rate, note):
    """(relative note, finetune) that make 0-based `note` play the sample at `rate` Hz.
    Linear table: rate = 8363 * 2^((note + rel - 48)/12 + trunc(ft/2)/768)."""
    best = None
    for q in range(-64 * 72, 64 * 72):                # offset in 1/64 semitone
        r = 8363.0 * exp2((64 * (note - 48) + q) / 768.0)
        err = abs(r - rate)
        if best is None or err < best[0]:
            best = (err, q)
    q = best[1]
    rel = (q + 32) // 64                               # nearest semitone, ft in -64..62
    return rel, 2 * (q - 64 * rel)


def tuning_for_period(frames_per_cycle):
    """Tuning that makes A-4 sound at 440 Hz for a waveform repeating every
    `frames_per_cycle` frames."""
    return tuning_for_rate(440.0 * frames_per_cycle, A4_NOTE)


def make_sample(name, signal, bits, peak, tune, loop=LOOP_NONE, loop_start=0, loop_length=0,
                volume=64, pan=128):
    data = synth.quantise(signal, bits, peak)
    rel, ft = tune
    s = Sample(name, data, bits, loop, loop_start, loop_length, volume, ft, pan, rel)
    s.peak = peak
    return s


DRUM_RATE = 22050.0
CRASH_RATE = 16537.5     # the crash's noise needs less top than a hat, and gets length for it
AIR_RATE = DRUM_RATE / 4
CHOIR_CYCLES, CHOIR_PERIOD = 96, 16     # the section's voices +-18 cents apart
TAIL = 110               # frames of fade at the end of a one-shot: 5 ms at the drums' rate


def one_shot(signal):
    """No offset and no click at the end: mean removed, last 5 ms faded to zero."""
    return synth.fade_tail(synth.without_dc(signal), TAIL)


def build_instruments(bell_attack):
    """Returns the instrument list; `bell_attack` (frames) is the one free length, chosen
    so that the module comes out at its exact size."""
    drum_tune = tuning_for_rate(DRUM_RATE, C5_NOTE)
    ins = []

    kick = make_sample("kick", one_shot(synth.kick()), 8, 1.0, drum_tune, volume=64)
    ins.append(Instrument("Deep Kick", kick))

    snare = make_sample("snare", one_shot(synth.snare()), 8, 1.0, drum_tune, volume=64, pan=120)
    ins.append(Instrument("Paper Snare", snare))

    hat = make_sample("hat", one_shot(synth.hat()), 8, 1.0, drum_tune, volume=48, pan=168)
    ins.append(Instrument("Quill Hat", hat))

    c = one_shot(synth.crash(5200, rate=CRASH_RATE))
    crash = make_sample("crash", c, 8, 1.0, tuning_for_rate(CRASH_RATE, C5_NOTE),
                        volume=64, pan=96)
    ins.append(Instrument("Wash Cymbal", crash))

    # a dark, round bass: the low end is where the song was thin
    bright = synth.saw_harmonics(16, 1.2)
    dark = [(k, a) for k, a in synth.saw_harmonics(8, 2.0)]
    b = synth.morph_cycles(128, 8, bright, dark)
    bass = make_sample("bass", b, 16, 0.9, tuning_for_period(128), LOOP_FORWARD,
                       len(b) - 128, 128, volume=64)
    ins.append(Instrument("Ink Bass", bass,
                          Envelope([(0, 64), (4, 56), (24, 44), (60, 38)], sustain=3),
                          fadeout=1100))

    # the bright end stops at the twelfth harmonic and falls faster: a softer edge, and no
    # aliasing when the last return climbs to G-6
    lb = [(k, (1.0 if k % 2 else 0.35) / power(k, 1.15)) for k in range(1, 13)]
    ld = [(k, (1.0 if k % 2 else 0.2) / power(k, 1.3)) for k in range(1, 13)]
    l = synth.morph_cycles(128, 6, lb, ld)
    lead = make_sample("lead", l, 16, 0.9, tuning_for_period(128), LOOP_FORWARD,
                       len(l) - 128, 128, volume=35)
    ins.append(Instrument("Mere Lead", lead,
                          Envelope([(0, 40), (3, 64), (12, 54), (40, 50)], sustain=3),
                          vibrato=(0, 40, 10, 16), fadeout=900))

    bsig, bloop_start, bloop_len = synth.fm_bell(bell_attack, 24)
    bell = make_sample("bell", bsig, 8, 0.85, tuning_for_period(24), LOOP_FORWARD,
                       bloop_start, bloop_len, volume=40, pan=88)
    ins.append(Instrument("Glass Bell", bell,
                          Envelope([(0, 64), (4, 50), (20, 34), (60, 18), (140, 7), (240, 0)]),
                          fadeout=500))

    p = synth.detuned_pad(96, 24, 11)
    pad = make_sample("pad", p, 8, 0.8, tuning_for_period(24), LOOP_FORWARD, 0, len(p),
                      volume=36)
    ins.append(Instrument("Lantern Pad", pad,
                          Envelope([(0, 0), (30, 54), (50, 44), (80, 52), (110, 44)], loop=(2, 4)),
                          fadeout=280))

    k = one_shot(synth.karplus(2600, 48, 53))
    pluck = make_sample("pluck", k, 8, 0.9, tuning_for_period(synth.karplus_period(48)),
                        volume=40, pan=160)
    ins.append(Instrument("Reed Pluck", pluck,
                          pan_env=Envelope([(0, 32), (10, 22), (30, 42), (50, 22)], loop=(1, 3))))

    a = synth.air(2400, 67)
    airs = make_sample("air", a, 8, 0.8, tuning_for_rate(AIR_RATE, C5_NOTE), LOOP_PINGPONG, 200, len(a) - 200, volume=36)
    ins.append(Instrument("Marsh Air", airs,
                          Envelope([(0, 0), (50, 48), (100, 30), (150, 48)], loop=(1, 3)),
                          Envelope([(0, 32), (60, 14), (180, 50), (300, 14)], loop=(1, 3)),
                          fadeout=160))

    tom = make_sample("tom", one_shot(synth.tom()), 8, 0.9, drum_tune, volume=48, pan=100)
    ins.append(Instrument("Low Tom", tom))

    # an open vowel drawn for A-4, near where the choir sings, its second formant as strong
    # as its first; sung by a section of three voices a few cents apart
    vowel = synth.formant_harmonics(440.0, [(750.0, 220.0, 1.0), (1250.0, 250.0, 1.0),
                                            (2700.0, 350.0, 0.4)], 0.1, CHOIR_PERIOD // 2 - 1)
    v = synth.ensemble(CHOIR_CYCLES, CHOIR_PERIOD, vowel)
    choir = make_sample("choir", v, 8, 0.85, tuning_for_period(CHOIR_PERIOD), LOOP_FORWARD,
                        0, len(v), volume=36)
    ins.append(Instrument("Heron Choir", choir,
                          Envelope([(0, 0), (24, 52), (48, 44)], sustain=2),
                          fadeout=400))    # the section moves by itself: no vibrato

    g = synth.fm_cycle(64, 8, 2.6, 0.9)
    glass = make_sample("glass", g, 8, 0.8, tuning_for_period(64), LOOP_FORWARD,
                        len(g) - 64, 64, volume=30, pan=184)
    ins.append(Instrument("Chime Arp", glass,
                          Envelope([(0, 64), (10, 42), (40, 32)], sustain=2),
                          fadeout=800))
    return ins
