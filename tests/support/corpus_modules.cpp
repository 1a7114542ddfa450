// Builder modules shared by the render corpus (written for the Windows stage) and the digest corpus.
#include "support/corpus_modules.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Takes the five bytes of a pattern cell in file order: note, instrument, volume column, effect
// number and parameter.
Cell cell(uint8_t note, uint8_t instrument, uint8_t volume, uint8_t effect, uint8_t param)
{
    return Cell{note, instrument, volume, effect, param};
}

constexpr uint8_t KEY_OFF = 97;  // the file's key-off note

// Builds a triangle wave of `frames` samples. Within each period, rise climbs from 0 to half and
// back to 0, and the value is -amplitude + 2·amplitude·rise / half. With period 100 and amplitude
// 14000, phase 0 gives -14000, phase 50 gives 14000 and phase 75 gives 0. A period below 2 makes
// half zero.
std::vector<int16_t> triangleWave(int frames, int period, int16_t amplitude)
{
    std::vector<int16_t> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; i++) {
        int phase = i % period;
        int half = period / 2;
        int rise = phase < half ? phase : period - phase;
        out[size_t(i)] = int16_t(-amplitude + 2 * amplitude * rise / half);
    }
    return out;
}

// Wraps frames as a 16-bit sample with the given loop kind, start and length; frames are moved in,
// not copied.
XmSample sample16(std::vector<int16_t> frames, uint8_t loop, uint32_t loopStart, uint32_t loopLength)
{
    XmSample s;
    s.frames = std::move(frames);
    s.sixteenBit = true;
    s.loop = loop;
    s.loopStart = loopStart;
    s.loopLength = loopLength;
    return s;
}

}  // namespace

// Linear scale: pitch effects, every LFO waveform, arpeggio, portamento and instrument vibrato.
XmModule linearPitchModule()
{
    // flags 1 selects the linear period table; the orders play pattern a, then b, then a again.
    XmModule m;
    m.name = "corpus linear";
    m.channels = 4;
    m.flags = 1;
    m.orders = {0, 1, 0};
    XmInstrument lead;
    lead.samples.push_back(sample16(squareWave(4096, 64, 9000), 1, 0, 4096));
    lead.samples[0].finetune = 37;
    lead.vibratoType = 0;
    lead.vibratoSweep = 40;
    lead.vibratoDepth = 9;
    lead.vibratoRate = 21;
    XmInstrument pad;
    XmSample ramp;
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
    // Effects are given as raw effect numbers: 0xE is the extended group, whose sub-command sits
    // in the parameter's high nibble.
    a.at(0, 0, cell(49, 1, 0, 0x4, 0x48))
        .at(4, 0, cell(0, 0, 0, 0xE, 0x41))
        .at(5, 0, cell(0, 0, 0, 0x4, 0x00))
        .at(8, 0, cell(0, 0, 0, 0xE, 0x42))
        .at(9, 0, cell(0, 0, 0xB7, 0x4, 0x00))
        .at(12, 0, cell(0, 0, 0, 0xE, 0x43))
        .at(13, 0, cell(0, 0, 0, 0x4, 0x6F))
        .at(16, 0, cell(61, 0, 0, 0x3, 0x10))
        .at(20, 0, cell(37, 0, 0xF8, 0x0, 0x00))
        .at(0, 1, cell(40, 2, 0x40, 0x7, 0x8C))
        .at(8, 1, cell(0, 0, 0, 0xE, 0x71))
        .at(9, 1, cell(0, 0, 0, 0x7, 0x00))
        .at(16, 1, cell(0, 0, 0, 0xE, 0x72))
        .at(17, 1, cell(0, 0, 0, 0x7, 0x34))
        .at(0, 2, cell(52, 1, 0x30, 0x0, 0x37))
        .at(12, 2, cell(0, 0, 0, 0x1, 0x08))
        .at(18, 2, cell(0, 0, 0, 0x2, 0x0C))
        .at(24, 2, cell(0, 0, 0, 0x21, 0x13))
        .at(26, 2, cell(0, 0, 0, 0x21, 0x24))
        .at(2, 3, cell(73, 2, 0, 0xE, 0x12))
        .at(6, 3, cell(0, 0, 0, 0xE, 0x25))
        .at(10, 3, cell(0, 0, 0xA5, 0, 0))
        .at(11, 3, cell(0, 0, 0xB9, 0, 0));
    XmPattern b;
    b.rows = 24;
    b.at(0, 0, cell(25, 1, 0, 0x3, 0x00))
        .at(0, 1, cell(96, 2, 0x50, 0x4, 0xF3))
        .at(4, 1, cell(0, 0, 0xF6, 0, 0))
        .at(6, 1, cell(1, 0, 0, 0x3, 0xFF))
        .at(0, 2, cell(61, 1, 0xC0, 0x8, 0xF0))
        .at(8, 2, cell(0, 0, 0xDF, 0, 0))
        .at(12, 3, cell(49, 2, 0, 0x9, 0x08));
    m.patterns = {a, b};
    return m;
}

// Amiga scale: envelopes with sustain and loop, key-off and fadeout, tempo and speed changes,
// pattern loops, note delay, retrigger and tremor.
XmModule amigaEnvelopeModule()
{
    XmModule m;
    m.name = "corpus amiga";
    m.channels = 3;
    m.flags = 0;
    m.speed = 5;
    m.bpm = 140;
    m.orders = {0, 1};
    // Restart 1 makes order 1 the restart position.
    m.restart = 1;
    XmInstrument bell;
    bell.samples.push_back(sample16(triangleWave(2048, 100, 14000), 2, 100, 1800));
    bell.samples[0].finetune = -64;
    bell.samples[0].relativeNote = 12;
    bell.volume.points = {{0, 64}, {6, 20}, {20, 48}, {40, 10}, {60, 30}};
    bell.volume.sustain = 2;
    bell.volume.loopStart = 3;
    bell.volume.loopEnd = 4;
    bell.volume.flags = 1 | 2 | 4;
    bell.pan.points = {{0, 0}, {30, 64}, {50, 10}};
    bell.pan.loopStart = 0;
    bell.pan.loopEnd = 2;
    bell.pan.flags = 1 | 4;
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
    // Channel 0 sustains until the key-off note at row 10, then plays a note with a note delay.
    a.at(0, 0, cell(49, 1, 0, 0, 0))
        .at(10, 0, cell(KEY_OFF, 0, 0, 0, 0))
        .at(16, 0, cell(56, 1, 0x20, 0xE, 0xD3))
        .at(24, 0, cell(0, 0, 0, 0x14, 0x04))
        .at(0, 1, cell(37, 2, 0, 0x1B, 0x83))
        .at(4, 1, cell(0, 0, 0, 0x1B, 0x00))
        .at(8, 1, cell(44, 2, 0, 0xE, 0x60))
        .at(9, 1, cell(0, 0, 0, 0xE, 0x93))
        .at(11, 1, cell(0, 0, 0, 0xE, 0x62))
        .at(14, 1, cell(30, 2, 0, 0x1D, 0x21))
        .at(0, 2, cell(61, 1, 0x40, 0xF, 0x03))
        .at(12, 2, cell(0, 0, 0, 0xF, 0x9C))
        .at(20, 2, cell(0, 0, 0, 0x15, 0x1A))
        .at(28, 2, cell(0, 0, 0, 0xA, 0x0F));
    XmPattern b;
    b.rows = 16;
    b.at(0, 0, cell(68, 1, 0, 0xE, 0xA4))
        .at(2, 0, cell(0, 0, 0, 0xE, 0xB8))
        .at(6, 0, cell(0, 0, 0, 0x5, 0x30))
        .at(0, 1, cell(25, 2, 0x10, 0xE, 0x52))
        .at(8, 1, cell(0, 0, 0, 0xE, 0xC2))
        .at(0, 2, cell(80, 1, 0, 0x6, 0x02))
        .at(15, 2, cell(0, 0, 0, 0xD, 0x04));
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
    wall.samples.push_back(sample16(squareWave(1024, 40, 32767), 1, 0, 1024));
    XmInstrument saw;
    saw.samples.push_back(sample16(rampWave(4000, 32767, -32768), 1, 1000, 3000));
    saw.samples[0].pan = 250;
    m.instruments = {wall, saw};

    XmPattern a;
    a.rows = 16;
    // All eight channels start at full volume (0x50) on notes 40 to 61 with pans 0 to 252, and
    // their combined level goes well past the 16-bit range.
    for (int ch = 0; ch < 8; ch++) {
        a.at(0, ch, cell(uint8_t(40 + 3 * ch), uint8_t(1 + ch % 2), 0x50, 0x8, uint8_t(ch * 36)));
        a.at(8, ch, cell(0, 0, 0, 0x19, uint8_t(ch % 2 ? 0x0F : 0xF0)));
    }
    a.at(4, 0, cell(0, 0, 0, 0x10, 0x20))
        .at(6, 0, cell(0, 0, 0, 0x11, 0x04))
        .at(10, 1, cell(45, 2, 0, 0x9, 0x0C))
        .at(12, 2, cell(0, 0, 0, 0xE, 0xC1))
        .at(14, 3, cell(0, 0, 0, 0xD, 0x02));
    XmPattern b;
    b.rows = 8;
    for (int ch = 0; ch < 8; ch++)
        b.at(0, ch, cell(uint8_t(60 - 2 * ch), 2, 0, 0x10, 0x40));
    b.at(3, 4, cell(0, 0, 0, 0x11, 0xF0)).at(6, 7, cell(0, 0, 0, 0xB, 0x03));
    m.patterns = {a, b};
    return m;
}

// Thirty-two channels that all sound all the time: every voice of the mix is busy on every frame,
// with forward and ping-pong loops, 8- and 16-bit data and notes spread over the keyboard.
XmModule busyChannelsModule()
{
    XmModule m;
    m.name = "corpus busy 32";
    m.channels = 32;
    // Linear scale, speed 6 at 125 BPM; orders alternate the two patterns twice.
    m.flags = 1;
    m.speed = 6;
    m.bpm = 125;
    m.orders = {0, 1, 0, 1};
    XmInstrument saw, square, pingpong;
    saw.samples.push_back(sample16(rampWave(2000, -12000, 12000), 1, 0, 2000));
    // The loop runs from 300 for 1200 frames and ends exactly at frame 1500, the end of the data;
    // afterwards the sample is switched to 8-bit.
    square.samples.push_back(sample16(squareWave(1500, 75, 9000), 1, 300, 1200));
    square.samples[0].sixteenBit = false;
    // Ping-pong loop from 500 for 2400 frames, turning at frame 2899 of 3000.
    pingpong.samples.push_back(sample16(triangleWave(3000, 150, 11000), 2, 500, 2400));
    m.instruments = {saw, square, pingpong};

    XmPattern a, b;
    a.rows = 64;
    b.rows = 64;
    for (int ch = 0; ch < 32; ch++) {
        // Instruments cycle 1 to 3 across channels. Notes are spread as 25 + (ch·7) % 60, so ch =
        // 9 gives 28. The volume column runs 0x20 to 0x3F and pan 0 to 248. Rows 32 and 48 change
        // note without an instrument, and pattern b adds tone portamento and arpeggio, so every
        // channel sounds throughout.
        const uint8_t instrument = uint8_t(1 + ch % 3);
        a.at(0, ch, cell(uint8_t(25 + (ch * 7) % 60), instrument, uint8_t(0x20 + ch), 0x8, uint8_t(ch * 8)));
        a.at(32, ch, cell(uint8_t(30 + (ch * 5) % 55), 0, 0, 0x4, 0x34));
        b.at(0, ch, cell(uint8_t(20 + (ch * 11) % 70), instrument, 0x30, 0x3, 0x00));
        b.at(16, ch, cell(0, 0, 0, 0x0, 0x37));
        b.at(48, ch, cell(uint8_t(40 + ch), 0, 0, 0x1, 0x02));
    }
    m.patterns = {a, b};
    return m;
}
