// Test-only: see corpus.h.
#include "support/corpus.h"

namespace {


// Value written into a cell's note byte to release a note; channel 0 of the Amiga module uses it
// at row 10.
constexpr uint8_t KEY_OFF = XM_NOTE_KEY_OFF;

// Linear scale: pitch effects, every LFO waveform, arpeggio, portamento and instrument vibrato.
XmModule linearPitchModule()
{
    // flags 1 selects the linear period table (the Amiga module sets 0). Orders {0, 1, 0} play
    // pattern a, then b, then a again, so a's second pass starts from whatever state b left
    // behind.
    XmModule m;
    m.name = "corpus linear";
    m.channels = 4;
    m.flags = 1;
    m.orders = {0, 1, 0};
    XmInstrument lead;
    // A 4096-frame 16-bit square wave looped forward over all of it, so the loop wraps exactly at
    // the end of the data. Finetune 37 keeps the lead off the plain semitone grid.
    lead.samples.push_back(sample16(squareWave(4096, 64, 9000), 1, 0, 4096));
    lead.samples[0].finetune = 37;
    lead.vibratoType = 0;
    lead.vibratoSweep = 40;
    lead.vibratoDepth = 9;
    lead.vibratoRate = 21;
    XmInstrument pad;
    XmSample ramp;
    // 3000 frames rising from -20000 to 20000, ping-pong looped from frame 500 for 2000 frames, so
    // both turn points (500 and 2499) lie inside the data. Relative note -5 lowers the pad by five
    // semitones.
    ramp.frames = rampWave(3000, -20000, 20000);
    ramp.loop = 2;
    ramp.loopStart = 500;
    ramp.loopLength = 2000;
    ramp.relativeNote = -5;
    ramp.pan = 40;
    pad.samples.push_back(ramp);
    pad.vibratoType = 3;
    pad.vibratoDepth = 15;
    pad.vibratoRate = 63;
    m.instruments = {lead, pad};

    XmPattern a;
    a.rows = 32;
    // Channel 0 plays vibrato, then E41, E42 and E43 switch its waveform, each followed by vibrato
    // 0x00, which keeps the previous speed and depth. Channel 1 does the same for tremolo with E71
    // and E72. Channel 2 runs arpeggio, portamento up and down and two extra-fine slides. Channel
    // 3 runs the fine slides E12 and E25 and volume-column vibrato speed and depth.
    a.at(0, 0, xmCell(49, 1, 0, FX_VIBRATO, 0x48))
        .at(4, 0, xmCell(0, 0, 0, FX_EXTENDED, 0x41))
        .at(5, 0, xmCell(0, 0, 0, FX_VIBRATO, 0x00))
        .at(8, 0, xmCell(0, 0, 0, FX_EXTENDED, 0x42))
        .at(9, 0, xmCell(0, 0, 0xB7, FX_VIBRATO, 0x00))
        .at(12, 0, xmCell(0, 0, 0, FX_EXTENDED, 0x43))
        .at(13, 0, xmCell(0, 0, 0, FX_VIBRATO, 0x6F))
        .at(16, 0, xmCell(61, 0, 0, FX_TONE_PORTA, 0x10))
        .at(20, 0, xmCell(37, 0, 0xF8, 0, 0x00))
        .at(0, 1, xmCell(40, 2, 0x40, FX_TREMOLO, 0x8C))
        .at(8, 1, xmCell(0, 0, 0, FX_EXTENDED, 0x71))
        .at(9, 1, xmCell(0, 0, 0, FX_TREMOLO, 0x00))
        .at(16, 1, xmCell(0, 0, 0, FX_EXTENDED, 0x72))
        .at(17, 1, xmCell(0, 0, 0, FX_TREMOLO, 0x34))
        .at(0, 2, xmCell(52, 1, 0x30, FX_ARPEGGIO, 0x37))
        .at(12, 2, xmCell(0, 0, 0, FX_PORTA_UP, 0x08))
        .at(18, 2, xmCell(0, 0, 0, FX_PORTA_DOWN, 0x0C))
        .at(24, 2, xmCell(0, 0, 0, FX_EXTRA_FINE_PORTA, 0x13))
        .at(26, 2, xmCell(0, 0, 0, FX_EXTRA_FINE_PORTA, 0x24))
        .at(2, 3, xmCell(73, 2, 0, FX_EXTENDED, 0x12))
        .at(6, 3, xmCell(0, 0, 0, FX_EXTENDED, 0x25))
        .at(10, 3, xmCell(0, 0, 0xA5, 0, 0))
        .at(11, 3, xmCell(0, 0, 0xB9, 0, 0));
    XmPattern b;
    b.rows = 24;
    // Tone portamento 0x00 reuses the last speed. Channel 1 starts on note 96 and from row 6
    // slides at 0xFF towards note 1. The sample offset 0x08 on channel 3 starts the pad 8 × 256 =
    // 2048 frames into its 3000.
    b.at(0, 0, xmCell(25, 1, 0, FX_TONE_PORTA, 0x00))
        .at(0, 1, xmCell(96, 2, 0x50, FX_VIBRATO, 0xF3))
        .at(4, 1, xmCell(0, 0, 0xF6, 0, 0))
        .at(6, 1, xmCell(1, 0, 0, FX_TONE_PORTA, 0xFF))
        .at(0, 2, xmCell(61, 1, 0xC0, FX_SET_PAN, 0xF0))
        .at(8, 2, xmCell(0, 0, 0xDF, 0, 0))
        .at(12, 3, xmCell(49, 2, 0, FX_SAMPLE_OFFSET, 0x08));
    m.patterns = {a, b};
    return m;
}

// Amiga scale: envelopes with sustain and loop, key-off and fadeout, tempo and speed changes,
// pattern loops, note delay, retrigger and tremor.
XmModule amigaEnvelopeModule()
{
    // flags 0 selects the Amiga period table, with speed 5 at 140 BPM. Restart 1 names order 1 as
    // the restart position, which is pattern b.
    XmModule m;
    m.name = "corpus amiga";
    m.channels = 3;
    m.flags = 0;
    m.speed = 5;
    m.bpm = 140;
    m.orders = {0, 1};
    m.restart = 1;
    XmInstrument bell;
    // A 2048-frame triangle ping-pong looped from frame 100 for 1800 frames, turning at frame
    // 1899, inside the data. Relative note 12 raises it an octave and finetune -64 lowers it half
    // a semitone.
    bell.samples.push_back(sample16(triangleWave(2048, 100, 14000), 2, 100, 1800));
    bell.samples[0].finetune = -64;
    bell.samples[0].relativeNote = 12;
    // Volume envelope with flags on, sustain and loop: it holds at point 2 (tick 20, level 48) and
    // loops between points 3 and 4 (ticks 40 to 60). The pan envelope loops over all three of its
    // points and has no sustain.
    bell.volume.points = {{0, 64}, {6, 20}, {20, 48}, {40, 10}, {60, 30}};
    bell.volume.sustain = 2;
    bell.volume.loopStart = 3;
    bell.volume.loopEnd = 4;
    bell.volume.flags = 1 | 2 | 4;
    bell.pan.points = {{0, 0}, {30, 64}, {50, 10}};
    bell.pan.loopStart = 0;
    bell.pan.loopEnd = 2;
    bell.pan.flags = 1 | 4;
    // After key-off the fade volume drops by 900 a tick from 65536, so the bell falls silent after
    // about 73 ticks (65536 / 900 ≈ 72.8).
    bell.fadeout = 900;
    bell.vibratoType = 1;
    bell.vibratoSweep = 10;
    bell.vibratoDepth = 4;
    bell.vibratoRate = 30;
    XmInstrument pluck;
    XmSample s;
    s.frames = squareWave(800, 22, 25000);  // kept as 8-bit: the builder stores frames >> 8
    s.sixteenBit = false;
    s.volume = 50;
    s.finetune = 100;
    pluck.samples.push_back(s);
    pluck.volume.points = {{0, 64}, {10, 0}};
    pluck.volume.flags = 1;
    m.instruments = {bell, pluck};

    XmPattern a;
    a.rows = 32;
    // Channel 0 holds at the sustain point until KEY_OFF at row 10, then plays a note delayed by
    // ED3 and keys it off with the key-off effect, parameter 4, at row 24. Channel 1 loops rows 8
    // to 11 with E60/E62, playing them three times, and adds multi-retrigger, E93 and tremor.
    // Channel 2 sets speed 3, then tempo 0x9C = 156 BPM, and jumps the envelope to tick 0x1A = 26.
    a.at(0, 0, xmCell(49, 1, 0, 0, 0))
        .at(10, 0, xmCell(KEY_OFF, 0, 0, 0, 0))
        .at(16, 0, xmCell(56, 1, 0x20, FX_EXTENDED, 0xD3))
        .at(24, 0, xmCell(0, 0, 0, FX_KEY_OFF, 0x04))
        .at(0, 1, xmCell(37, 2, 0, FX_MULTI_RETRIG, 0x83))
        .at(4, 1, xmCell(0, 0, 0, FX_MULTI_RETRIG, 0x00))
        .at(8, 1, xmCell(44, 2, 0, FX_EXTENDED, 0x60))
        .at(9, 1, xmCell(0, 0, 0, FX_EXTENDED, 0x93))
        .at(11, 1, xmCell(0, 0, 0, FX_EXTENDED, 0x62))
        .at(14, 1, xmCell(30, 2, 0, FX_TREMOR, 0x21))
        .at(0, 2, xmCell(61, 1, 0x40, FX_SPEED_TEMPO, 0x03))
        .at(12, 2, xmCell(0, 0, 0, FX_SPEED_TEMPO, 0x9C))
        .at(20, 2, xmCell(0, 0, 0, FX_ENVELOPE_POSITION, 0x1A))
        .at(28, 2, xmCell(0, 0, 0, FX_VOLUME_SLIDE, 0x0F));
    XmPattern b;
    b.rows = 16;
    // Fine volume slides EA4 and EB8, E52, a cut at tick 2 (EC2) and, on the last row, a pattern
    // break with parameter 0x04.
    b.at(0, 0, xmCell(68, 1, 0, FX_EXTENDED, 0xA4))
        .at(2, 0, xmCell(0, 0, 0, FX_EXTENDED, 0xB8))
        .at(6, 0, xmCell(0, 0, 0, FX_TONE_PORTA_VOLSLIDE, 0x30))
        .at(0, 1, xmCell(25, 2, 0x10, FX_EXTENDED, 0x52))
        .at(8, 1, xmCell(0, 0, 0, FX_EXTENDED, 0xC2))
        .at(0, 2, xmCell(80, 1, 0, FX_VIBRATO_VOLSLIDE, 0x02))
        .at(15, 2, xmCell(0, 0, 0, FX_PATTERN_BREAK, 0x04));
    m.patterns = {a, b};
    return m;
}

// Eight loud channels that drive the mix past the 16-bit range, with global volume, pan slides,
// sample offsets, note cuts, jumps and breaks.
XmModule loudMixModule()
{
    XmModule m;
    m.name = "corpus loud";
    m.channels = 8;
    m.flags = 1;
    m.speed = 3;
    m.bpm = 200;
    m.orders = {0, 1, 1, 0};
    XmInstrument wall;
    // A square wave at full 16-bit amplitude looped over all 1024 frames, so each voice of this
    // instrument swings between ±32767.
    wall.samples.push_back(sample16(squareWave(1024, 40, 32767), 1, 0, 1024));
    XmInstrument saw;
    saw.samples.push_back(sample16(rampWave(4000, 32767, -32768), 1, 1000, 3000));
    saw.samples[0].pan = 250;
    m.instruments = {wall, saw};

    XmPattern a;
    a.rows = 16;
    // All eight channels start at full volume (0x50) on notes 40 to 61. They alternate instruments
    // 1 and 2 and are panned from 0 to 252 in steps of 36. At row 8, odd channels slide pan with
    // 0x0F and even ones with 0xF0. Eight voices at this level sum far past 32767.
    for (int ch = 0; ch < 8; ch++) {
        a.at(0, ch, xmCell(uint8_t(40 + 3 * ch), uint8_t(1 + ch % 2), 0x50, FX_SET_PAN, uint8_t(ch * 36)));
        a.at(8, ch, xmCell(0, 0, 0, FX_PAN_SLIDE, uint8_t(ch % 2 ? 0x0F : 0xF0)));
    }
    // Global volume drops to 0x20 = 32 at row 4 and slides from row 6. Row 10 restarts channel 1
    // at 0x0C × 256 = 3072 frames into the 4000-frame saw. Row 12 cuts channel 2 on tick 1, and
    // row 14 breaks to row 2.
    a.at(4, 0, xmCell(0, 0, 0, FX_GLOBAL_VOLUME, 0x20))
        .at(6, 0, xmCell(0, 0, 0, FX_GLOBAL_VOLUME_SLIDE, 0x04))
        .at(10, 1, xmCell(45, 2, 0, FX_SAMPLE_OFFSET, 0x0C))
        .at(12, 2, xmCell(0, 0, 0, FX_EXTENDED, 0xC1))
        .at(14, 3, xmCell(0, 0, 0, FX_PATTERN_BREAK, 0x02));
    XmPattern b;
    b.rows = 8;
    // Each channel plays note 60 - 2·ch (60 down to 46) and sets global volume back to 0x40 = 64.
    // A slide follows on row 3, and on row 6 a jump goes to order 3, the last one.
    for (int ch = 0; ch < 8; ch++)
        b.at(0, ch, xmCell(uint8_t(60 - 2 * ch), 2, 0, FX_GLOBAL_VOLUME, 0x40));
    b.at(3, 4, xmCell(0, 0, 0, FX_GLOBAL_VOLUME_SLIDE, 0xF0)).at(6, 7, xmCell(0, 0, 0, FX_POSITION_JUMP, 0x03));
    m.patterns = {a, b};
    return m;
}



// Four rows holding a note and a key-off note 97 that also sets volume 0x10. The single 64-frame
// square loops forward from frame 16 for 32 frames. Channels, speed and tempo are left at the
// builder's defaults.
XmModule plainModule()
{
    XmModule m;
    m.orders = {0};
    m.patterns.resize(1);
    m.patterns[0].rows = 4;
    m.patterns[0].at(0, 0, XmCell{49, 1, 0x40, 0, 0}).at(2, 3, XmCell{97, 0, 0, FX_SET_VOLUME, 0x10});
    XmInstrument ins;
    XmSample s;
    s.frames = squareWave(64, 16, 12000);
    s.loop = 1;
    s.loopStart = 16;
    s.loopLength = 32;
    ins.samples = {s};
    m.instruments = {ins};
    return m;
}

XmModule richModule()
{
    XmModule m;
    m.channels = 8;
    m.flags = 0;
    m.orders = {0, 1, 2, 1, 0};
    m.patterns.resize(3);
    m.patterns[0].rows = 16;
    m.patterns[0].at(0, 0, XmCell{60, 1, 0x30, FX_VIBRATO, 0x44}).at(8, 7, XmCell{61, 2, 0x65, FX_EXTENDED, 0x93});
    m.patterns[1].rows = 8;
    m.patterns[1].packed = false;
    m.patterns[1].at(3, 2, XmCell{25, 1, 0x10, FX_TONE_PORTA, 0x20});
    m.patterns[2].rows = 2;
    // Pattern 2's bytes are given raw, not built from cells.
    m.patterns[2].raw = {0x80, 0x98, 0x0F, 0x06, 0x00, 0x01, 0x02, 0x03, 0x04};
    XmInstrument a;
    // Volume envelope flags 7 with sustain on point 1 and a loop over points 1 to 2. The pan
    // envelope is only switched on.
    a.volume.points = {{0, 64}, {4, 40}, {16, 10}, {40, 0}};
    a.volume.sustain = 1;
    a.volume.loopStart = 1;
    a.volume.loopEnd = 2;
    a.volume.flags = 7;
    a.pan.points = {{0, 32}, {8, 0}, {16, 64}};
    a.pan.flags = 1;
    a.vibratoType = 1;
    a.vibratoDepth = 4;
    a.vibratoRate = 8;
    a.fadeout = 512;
    XmSample s1;
    s1.frames = rampWave(80, -30000, 30000);
    s1.sixteenBit = true;
    s1.loop = 2;
    s1.loopStart = 10;
    s1.loopLength = 60;
    XmSample s2;
    s2.frames = squareWave(33, 6, -9000);
    a.samples = {s1, s2};
    // Keymap entries 48 to 95 point at the second sample; the other entries are left as built.
    for (int k = 48; k < 96; k++)
        a.keymap[size_t(k)] = 1;
    XmInstrument empty;
    empty.headerSize = 40;
    m.instruments = {a, empty, a};
    return m;
}

XmModule wideModule()
{
    XmModule m;
    // 32 channels and 256 rows, with the only note in the last row of the last channel.
    m.channels = 32;
    m.orders = {0};
    m.patterns.resize(1);
    m.patterns[0].rows = 256;
    m.patterns[0].at(255, 31, XmCell{1, 0, 0, 0, 0});
    return m;
}

// Every effect and volume-column range on every row, with extreme instruments: envelopes far above
// 64, relative notes and finetunes at their ends, one-frame loops at the end of the data, fadeout at
// its top, an unknown vibrato type. A start for the fuzzer in the corners of the sequencer and mixer.
XmModule effectsModule(uint16_t flags, uint16_t speed, uint16_t bpm)
{
    XmModule m;
    m.channels = 8;
    m.flags = flags;
    m.speed = speed;
    m.bpm = bpm;
    // Restart 300 lies past the four orders, and order 7 names a pattern that patterns (0 and 1
    // only) does not hold.
    m.restart = 300;
    m.orders = {0, 1, 0, 7};
    m.patterns.resize(2);
    m.patterns[0].rows = 64;
    m.patterns[1].rows = 3;
    const uint8_t params[] = {0x00, 0x01, 0x0F, 0x10, 0x3F, 0x80, 0xF1, 0xFF};
    const uint8_t volumes[] = {0x00, 0x10, 0x50, 0x65, 0x7F, 0x8F, 0x9F, 0xAF, 0xBF, 0xCF, 0xDF, 0xEF, 0xFF};
    // k = row * 8 + ch numbers the 512 cells. Every fifth cell (k % 5 == 4) gets key-off 97, and
    // the rest get 1 + (k * 37) % 96, so k = 1 gives 38. Effects cycle through 0 to 35 and the
    // volume column through 13 values. Effect 14 takes (k / 36) % 16 as its high nibble and k % 4
    // as its low one, so k = 50 gives 0x12.
    for (int row = 0; row < 64; row++)
        for (int ch = 0; ch < 8; ch++) {
            int k = row * 8 + ch;
            uint8_t note = uint8_t(k % 5 == 4 ? 97 : 1 + (k * 37) % 96);
            uint8_t effect = uint8_t(k % 36);
            uint8_t param = effect == 14 ? uint8_t(((k / 36) % 16) << 4 | (k % 4)) : params[k % 8];
            m.patterns[0].at(row, ch, XmCell{note, uint8_t(1 + k % 3), volumes[k % 13], effect, param});
        }
    m.patterns[1].at(0, 0, XmCell{96, 2, 0, FX_SPEED_TEMPO, 0x00}).at(1, 1, XmCell{1, 1, 0, FX_EXTENDED, 0xEF});
    m.patterns[1].at(2, 2, XmCell{50, 2, 0, FX_EXTENDED, 0x61}).at(2, 3, XmCell{0, 0, 0, FX_SPEED_TEMPO, 0xFF});
    XmInstrument loud;
    // Volume points far above 64, two points at x = 5, sustain on point 2, a loop over all five
    // points and every flag set. The pan points reach 65535 and 300 and loop with flags 5.
    loud.volume.points = {{0, 65535}, {3, 0}, {5, 40000}, {5, 64}, {65535, 255}};
    loud.volume.sustain = 2;
    loud.volume.loopStart = 0;
    loud.volume.loopEnd = 4;
    loud.volume.flags = 7;
    loud.pan.points = {{0, 65535}, {1, 0}, {2, 300}};
    loud.pan.loopStart = 0;
    loud.pan.loopEnd = 2;
    loud.pan.flags = 5;
    loud.vibratoType = 7;
    loud.vibratoSweep = 255;
    loud.vibratoDepth = 255;
    loud.vibratoRate = 255;
    loud.fadeout = 65535;
    // 40 frames with a one-frame forward loop on the last frame (39), with relative note, finetune
    // and volume at their tops. The copy `low` switches to ping-pong and takes the lowest relative
    // note and finetune.
    XmSample high;
    high.frames = squareWave(40, 4, 20000);
    high.sixteenBit = true;
    high.loop = 1;
    high.loopStart = 39;
    high.loopLength = 1;
    high.relativeNote = 127;
    high.finetune = 127;
    high.volume = 255;
    XmSample low = high;
    low.loop = 2;
    low.relativeNote = -128;
    low.finetune = -128;
    loud.samples = {high, low};
    for (int k = 0; k < 96; k++)
        loud.keymap[size_t(k)] = uint8_t(k & 1);
    XmInstrument odd;
    odd.volume.points = {{0, 64}};
    odd.volume.sustain = 11;
    odd.volume.flags = 3;
    XmSample tiny;
    // Two frames with loop kind 3 over frame 1. The keymap names samples 0 to 19, although the
    // instrument holds one.
    tiny.frames = {1000, -1000};
    tiny.loop = 3;
    tiny.loopStart = 1;
    tiny.loopLength = 1;
    odd.samples = {tiny};
    for (int k = 0; k < 96; k++)
        odd.keymap[size_t(k)] = uint8_t(k % 20);
    m.instruments = {loud, odd, XmInstrument{}};
    return m;
}

// The most work one block can be made to take: 32 channels and their twins all sounding, one-frame
// ping-pong loops at the top step, the shortest ticks the tempo word allows, every tick a row (speed 0)
// or arpeggio on every other tick (speed 2, which on the Amiga scale costs the most pitch arithmetic).
XmModule busyModule(uint16_t flags, uint16_t speed)
{
    XmModule m;
    m.channels = 32;
    m.flags = flags;
    m.speed = speed;
    m.bpm = 32767;
    m.orders = {0};
    m.patterns.resize(1);
    m.patterns[0].rows = 2;
    // On row 0 every channel plays note 96 at full volume with E1F. On row 1 it plays note 95 with
    // volume column 0xAF and arpeggio 0xFF.
    for (int ch = 0; ch < 32; ch++) {
        m.patterns[0].at(0, ch, XmCell{96, 1, 0x50, FX_EXTENDED, 0x1F});
        m.patterns[0].at(1, ch, XmCell{95, 1, 0xAF, FX_ARPEGGIO, 0xFF});
    }
    XmInstrument ins;
    XmSample s;
    s.frames = squareWave(3, 2, 30000);
    s.sixteenBit = true;
    s.loop = 2;
    s.loopStart = 1;
    s.loopLength = 1;
    s.relativeNote = 127;
    s.finetune = 127;
    ins.samples = {s};
    ins.vibratoDepth = 255;
    ins.vibratoRate = 3;
    m.instruments = {ins};
    return m;
}

// Loops that start at frame 0 or end on the last frame, forward and ping-pong, one to three frames
// long, played at pitches that sweep through many steps: the mixer's reads at the edges of the data.
XmModule loopEdgesModule()
{
    XmModule m;
    m.channels = 6;
    m.orders = {0};
    m.patterns.resize(1);
    m.patterns[0].rows = 16;
    // Channel ch on row r plays notes[(r + ch) % 4] on instrument 1 + ch, so each channel keeps
    // its own loop. Odd rows take effect 0x01 and even rows 0x02, both with parameter 0x3F.
    const uint8_t notes[] = {1, 30, 61, 96};
    for (int row = 0; row < 16; row++)
        for (int ch = 0; ch < 6; ch++)
            m.patterns[0].at(row, ch, XmCell{notes[(row + ch) % 4], uint8_t(1 + ch), 0, uint8_t(row & 1 ? 0x01 : 0x02), 0x3F});
    // Each pair is {loopStart, loopLength}, and the sample gets exactly start + length frames, so
    // every loop ends on the last frame: {2, 1} is the third of three frames. The first three
    // samples are ping-pong, the rest forward, and even k are 16-bit.
    const std::pair<uint32_t, uint32_t> loops[] = {{0, 1}, {0, 3}, {2, 1}, {0, 2}, {1, 2}, {0, 5}};
    for (int k = 0; k < 6; k++) {
        XmInstrument ins;
        XmSample s;
        s.frames = rampWave(int(loops[k].first + loops[k].second), -32768, 32767);
        s.sixteenBit = k % 2 == 0;
        s.loop = uint8_t(k < 3 ? 2 : 1);
        s.loopStart = loops[k].first;
        s.loopLength = loops[k].second;
        s.finetune = int8_t(k * 37 - 100);
        ins.samples = {s};
        ins.vibratoType = uint8_t(k % 4);
        ins.vibratoDepth = 15;
        ins.vibratoRate = uint8_t(7 + k);
        m.instruments.push_back(ins);
    }
    return m;
}

// Two short songs in one module for the web package's checks: orders 0-1 jump back to 0, orders
// 2-3 to 2 (a subsong the first never reaches). Each channel plays its own notes, so muting any one
// changes the frames; every column of the pattern view has something to show.
XmModule subsongsModule()
{
    XmModule m;
    m.orders = {0, 1, 2, 3};
    m.patterns.resize(4);
    for (int p = 0; p < 4; p++) {
        XmPattern& pattern = m.patterns[size_t(p)];
        pattern.rows = p < 2 ? 16 : 8;
        // On each even row, channel (row / 2) % 4 plays a note with vibrato, and on the next row
        // channel (channel + 2) % 4 slides volume. Patterns 2 and 3 are an octave higher: for p =
        // 2, row 6 the note is 37 + 15 + 6 + 12 = 70.
        for (int row = 0; row < pattern.rows; row += 2) {
            int channel = (row / 2) % 4;
            uint8_t note = uint8_t(37 + 5 * channel + (row % 8) + 12 * (p / 2));
            pattern.at(row, channel, xmCell(note, uint8_t(1 + channel % 2), uint8_t(0x20 + 4 * row), FX_VIBRATO, 0x34));
            pattern.at(row + 1, (channel + 2) % 4, xmCell(0, 0, 0, FX_VOLUME_SLIDE, 0x02));
        }
    }
    // Pattern 1 ends with a jump to order 0 and pattern 3 with a jump to order 2, so each subsong
    // loops on its own.
    m.patterns[1].at(15, 3, xmCell(0, 0, 0, FX_POSITION_JUMP, 0));
    m.patterns[3].at(7, 3, xmCell(0, 0, 0, FX_POSITION_JUMP, 2));
    XmInstrument square, triangle;
    XmSample a;
    a.frames = squareWave(64, 32, 9000);
    a.loop = 1;
    a.loopLength = 64;
    square.samples = {a};
    square.name = "square";
    XmSample b = sample16(triangleWave(128, 64, 14000), 1, 0, 128);
    b.pan = 200;
    triangle.samples = {b};
    triangle.name = "triangle";
    m.instruments = {square, triangle};
    return m;
}

}  // namespace

std::vector<NamedModule> renderCorpus()
{
    return {{"linear.xm", linearPitchModule()}, {"amiga.xm", amigaEnvelopeModule()}, {"loud.xm", loudMixModule()}};
}

std::vector<NamedModule> fuzzSeedModules()
{
    // The effect module runs with four speed/tempo pairs, including speed 0 at tempo 65535 and
    // speed 65535 at tempo 0. The busy module runs once on each scale.
    return {{"plain.xm", plainModule()},
            {"rich.xm", richModule()},
            {"wide.xm", wideModule()},
            {"effects-linear.xm", effectsModule(1, 6, 125)},
            {"effects-amiga.xm", effectsModule(0, 1, 255)},
            {"effects-fast.xm", effectsModule(1, 0, 65535)},
            {"effects-slow.xm", effectsModule(0, 65535, 0)},
            {"busy-linear.xm", busyModule(1, 0)},
            {"busy-amiga.xm", busyModule(0, 2)},
            {"loop-edges.xm", loopEdgesModule()}};
}

std::vector<NamedModule> webModules() { return {{"subsongs.xm", subsongsModule()}}; }
