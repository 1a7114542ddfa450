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


def build_instruments(bell_attack):
    """Returns the instrument list; `bell_attack` (frames) is the one free length, chosen
    so that the module comes out at its exact size."""
    drum_tune = tuning_for_rate(DRUM_RATE, C5_NOTE)
    ins = []

    kick = make_sample("kick", synth.kick(), 8, 0.95, drum_tune, volume=60)
    ins.append(Instrument("Deep Kick", kick))

    snare = make_sample("snare", synth.snare(), 8, 0.9, drum_tune, volume=48, pan=120)
    ins.append(Instrument("Paper Snare", snare))

    hat = make_sample("hat", synth.hat(), 8, 0.8, drum_tune, volume=32, pan=168)
    ins.append(Instrument("Quill Hat", hat))

    c = synth.crash()
    crash = make_sample("crash", c, 8, 0.85, drum_tune, LOOP_PINGPONG, 500, len(c) - 500,
                        volume=40, pan=96)
    ins.append(Instrument("Wash Cymbal", crash,
                          Envelope([(0, 64), (6, 46), (30, 26), (90, 10), (170, 3), (260, 0)]),
                          fadeout=700))

    bright = synth.saw_harmonics(24, 1.0)
    dark = [(k, a) for k, a in synth.saw_harmonics(10, 1.5)]
    b = synth.morph_cycles(128, 8, bright, dark)
    bass = make_sample("bass", b, 16, 0.9, tuning_for_period(128), LOOP_FORWARD,
                       len(b) - 128, 128, volume=48)
    ins.append(Instrument("Ink Bass", bass,
                          Envelope([(0, 64), (4, 56), (24, 44), (60, 38)], sustain=3),
                          fadeout=1100))

    lb = [(k, (1.0 if k % 2 else 0.35) / k) for k in range(1, 21)]
    ld = [(k, (1.0 if k % 2 else 0.2) / power(k, 1.3)) for k in range(1, 13)]
    l = synth.morph_cycles(128, 6, lb, ld)
    lead = make_sample("lead", l, 16, 0.9, tuning_for_period(128), LOOP_FORWARD,
                       len(l) - 128, 128, volume=50)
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

    k = synth.karplus(4000, 48, 53)
    pluck = make_sample("pluck", k, 8, 0.9, tuning_for_period(48.5), volume=40, pan=160)
    ins.append(Instrument("Reed Pluck", pluck,
                          pan_env=Envelope([(0, 32), (10, 22), (30, 42), (50, 22)], loop=(1, 3))))

    a = synth.air(3000, 67)
    airs = make_sample("air", a, 8, 0.8, drum_tune, LOOP_PINGPONG, 200, len(a) - 200, volume=36)
    ins.append(Instrument("Marsh Air", airs,
                          Envelope([(0, 0), (50, 48), (100, 30), (150, 48)], loop=(1, 3)),
                          Envelope([(0, 32), (60, 14), (180, 50), (300, 14)], loop=(1, 3)),
                          fadeout=160))

    tom = make_sample("tom", synth.tom(), 8, 0.9, drum_tune, volume=48, pan=100)
    ins.append(Instrument("Low Tom", tom))

    v = synth.formant_cycle(128, 220.0, [(750.0, 130.0, 1.0), (1150.0, 160.0, 0.6),
                                         (2700.0, 250.0, 0.25)])
    choir = make_sample("choir", v, 16, 0.85, tuning_for_period(128), LOOP_FORWARD, 0, 128,
                        volume=36)
    ins.append(Instrument("Heron Choir", choir,
                          Envelope([(0, 0), (24, 52), (48, 44)], sustain=2),
                          vibrato=(0, 60, 8, 14), fadeout=400))

    g = synth.fm_cycle(64, 8, 2.6, 0.9)
    glass = make_sample("glass", g, 8, 0.8, tuning_for_period(64), LOOP_FORWARD,
                        len(g) - 64, 64, volume=30, pan=184)
    ins.append(Instrument("Chime Arp", glass,
                          Envelope([(0, 64), (10, 42), (40, 32)], sustain=2),
                          fadeout=800))
    return ins
