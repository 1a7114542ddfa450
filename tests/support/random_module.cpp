// The seeded generator of well-formed modules for the digest corpus, and its busiest builder module.
// Its own small PRNG and plain integer arithmetic, so that a seed gives the same module on every
// system and compiler.
#include "support/random_module.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Every module of the corpus comes from this one generator's draws in a fixed order, so adding,
// removing or reordering any draw changes every later value for a seed, and with it the digests
// recorded for the random modules.
struct Rng {
    uint64_t state;
    uint64_t next()  // splitmix64
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Returns 0 for n of 1 or less, so there is never a modulo by zero; between is inclusive at
    // both ends, e.g. between(1, 3) is 1 + below(3), one of 1, 2 or 3.
    int below(int n) { return n <= 1 ? 0 : int(next() % uint64_t(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    // below(100) is 0 to 99, so chance(10) holds for ten of the hundred values, chance(0) never
    // and chance(100) always.
    bool chance(int percent) { return below(100) < percent; }
};

XmSample randomSample(Rng& r)
{
    XmSample s;
    // One sample in ten is 1 to 16 frames long, to reach the shortest lengths the mixer handles;
    // the rest are 16 to 4000.
    const int frames = r.chance(10) ? r.between(1, 16) : r.between(16, 4000);
    s.sixteenBit = r.chance(50);
    s.frames.resize(size_t(frames));
    // A random walk with a random slope: audible, and different in every lane of the interpolation.
    int32_t value = r.between(-20000, 20000), slope = r.between(-900, 900);
    for (int16_t& f : s.frames) {
        value += slope + r.between(-300, 300);
        // On leaving the 16-bit range the value is clamped to the edge and the slope turns, e.g.
        // 32500 with slope 400 and noise 100 gives 33000, stored as 32767 with slope -400 from
        // then on.
        if (value > 32767 || value < -32768) {
            slope = -slope;
            value = value > 0 ? 32767 : -32768;
        }
        f = int16_t(value);
    }
    s.loop = uint8_t(r.below(3));
    // loopStart lies in 0 to frames-1 and loopLength at most frames-loopStart, so the loop stays
    // inside the sample: with 100 frames and start 60 the length is 1 to 40, or 0 to 40 one time
    // in ten.
    s.loopStart = uint32_t(r.below(frames));
    s.loopLength = uint32_t(r.between(r.chance(10) ? 0 : 1, frames - int(s.loopStart)));
    s.volume = uint8_t(r.chance(10) ? 0 : r.between(1, 64));
    s.finetune = int8_t(r.between(-128, 127));
    s.pan = uint8_t(r.below(256));
    s.relativeNote = int8_t(r.between(-24, 24));
    return s;
}

// Each point's tick is 1 to 30 past the one before, so ticks strictly rise; eight points reach at
// most 210, well inside uint16_t.
XmEnvelope randomEnvelope(Rng& r, int maxValue)
{
    XmEnvelope e;
    const int points = r.between(2, 8);
    uint16_t tick = 0;
    for (int k = 0; k < points; k++) {
        e.points.push_back({tick, uint16_t(r.between(0, maxValue))});
        tick = uint16_t(tick + r.between(1, 30));
    }
    e.sustain = uint8_t(r.below(points));
    e.loopStart = uint8_t(r.below(points));
    // The sustain and loop indexes always name existing points, and loopEnd is never before
    // loopStart.
    e.loopEnd = uint8_t(r.between(e.loopStart, points - 1));
    // The lowest flag bit is always set and the next two each half the time; in the XM format
    // these are the on, sustain and loop bits.
    e.flags = uint8_t(1 | (r.chance(50) ? 2 : 0) | (r.chance(50) ? 4 : 0));
    return e;
}

XmInstrument randomInstrument(Rng& r)
{
    XmInstrument ins;
    const int samples = r.between(1, 3);
    for (int k = 0; k < samples; k++)
        ins.samples.push_back(randomSample(r));
    // Every key maps to one of the samples just made, so no key names a missing sample.
    for (uint8_t& key : ins.keymap)
        key = uint8_t(r.below(samples));
    if (r.chance(50))
        ins.volume = randomEnvelope(r, 64);
    if (r.chance(30))
        ins.pan = randomEnvelope(r, 64);
    ins.vibratoType = uint8_t(r.below(4));
    // The vibrato type is drawn even when the other vibrato fields keep their defaults, which
    // keeps the draw sequence the same length.
    if (r.chance(30)) {
        ins.vibratoSweep = uint8_t(r.below(256));
        ins.vibratoDepth = uint8_t(r.below(16));
        ins.vibratoRate = uint8_t(r.below(64));
    }
    ins.fadeout = uint16_t(r.chance(50) ? r.below(4096) : 0);
    return ins;
}

XmCell randomCell(Rng& r, int instruments)
{
    XmCell c{};
    // A note is present in 35% of cells; of those, 8% are 97, XM's key-off.
    if (r.chance(35))
        c.note = uint8_t(r.chance(8) ? 97 : r.between(1, 96));
    // An instrument is only given with a note, and only ever 1 to the instrument count.
    if (c.note && r.chance(80))
        c.instrument = uint8_t(r.between(1, instruments));
    if (r.chance(25))
        c.volume = uint8_t(r.between(0x10, 0xFF));
    if (r.chance(40)) {
        c.effect = uint8_t(r.between(0, 0x21));
        // Jumps and breaks are rare, or most songs would never leave their first rows.
        if ((c.effect == 0xB || c.effect == 0xD) && !r.chance(10))
            c.effect = 0;
        c.param = uint8_t(r.below(256));
        if (c.effect == 0xF && c.param == 0)
            c.param = 1;  // speed 0 would stop the song: the rest of the render would be silence
    }
    return c;
}

}  // namespace

XmModule randomModule(uint64_t seed)
{
    // The seed is scrambled into the starting state; seed 0 starts from state 1.
    Rng r{seed * 0x2545F4914F6CDD1Dull + 1};
    XmModule m;
    m.name = "random";
    // Half the modules have 1 to 8 channels, half 9 to 32; flags is 0 or 1, the two pitch scales.
    m.channels = r.chance(50) ? r.between(1, 8) : r.between(9, 32);
    m.flags = uint16_t(r.below(2));
    m.speed = uint16_t(r.between(1, 8));
    m.bpm = uint16_t(r.between(60, 255));
    const int patterns = r.between(1, 3);
    const int orders = r.between(2, 6);
    // Every order names an existing pattern and the restart is always a valid order index.
    for (int k = 0; k < orders; k++)
        m.orders.push_back(uint8_t(r.below(patterns)));
    m.restart = uint16_t(r.below(orders));
    const int instruments = r.between(1, 4);
    for (int k = 0; k < instruments; k++)
        m.instruments.push_back(randomInstrument(r));
    for (int k = 0; k < patterns; k++) {
        XmPattern p;
        p.rows = r.between(4, 32);
        // Cells are row after row, channels within a row, and all rows*channels of them are drawn.
        p.cells.resize(size_t(p.rows) * size_t(m.channels));
        for (XmCell& c : p.cells)
            c = randomCell(r, instruments);
        m.patterns.push_back(p);
    }
    return m;
}

// All 32 channels strike a note on row 0 of both patterns, with instruments cycling 1, 2, 3 by
// channel; every sample loops (forward, or pingpong for the third), so no voice falls silent.
XmModule busyChannelsModule()
{
    XmModule m;
    m.name = "corpus busy 32";
    m.channels = 32;
    m.flags = 1;
    m.speed = 6;
    m.bpm = 125;
    m.orders = {0, 1, 0, 1};
    XmInstrument saw, square, pingpong;
    saw.samples.push_back(sample16(rampWave(2000, -12000, 12000), 1, 0, 2000));
    square.samples.push_back(sample16(squareWave(1500, 75, 9000), 1, 300, 1200));
    // The square wave is built as 16-bit frames and then stored as 8-bit, so the high byte of each
    // frame is what the file holds.
    square.samples[0].sixteenBit = false;
    pingpong.samples.push_back(sample16(triangleWave(3000, 150, 11000), 2, 500, 2400));
    m.instruments = {saw, square, pingpong};

    XmPattern a, b;
    a.rows = 64;
    b.rows = 64;
    for (int ch = 0; ch < 32; ch++) {
        const uint8_t instrument = uint8_t(1 + ch % 3);
        // Notes vary by channel, e.g. channel 10 plays 25 + 70 % 60 = 35; the volume column rises
        // 0x20 to 0x3F and effect 8 spreads the pan as ch*8.
        a.at(0, ch, xmCell(uint8_t(25 + (ch * 7) % 60), instrument, uint8_t(0x20 + ch), 0x8, uint8_t(ch * 8)));
        a.at(32, ch, xmCell(uint8_t(30 + (ch * 5) % 55), 0, 0, 0x4, 0x34));
        b.at(0, ch, xmCell(uint8_t(20 + (ch * 11) % 70), instrument, 0x30, 0x3, 0x00));
        b.at(16, ch, xmCell(0, 0, 0, 0x0, 0x37));
        b.at(48, ch, xmCell(uint8_t(40 + ch), 0, 0, 0x1, 0x02));
    }
    m.patterns = {a, b};
    return m;
}
