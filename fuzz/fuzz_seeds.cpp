// Writes a few small modules from the test builder into a directory, as seeds for the fuzz corpus.
#include <cstdio>
#include <string>
#include <vector>

#include "support/xm_builder.h"

namespace {

XmModule plainModule()
{
    XmModule m;
    m.orders = {0};
    m.patterns.resize(1);
    m.patterns[0].rows = 4;
    m.patterns[0].at(0, 0, Cell{49, 1, 0x40, 0, 0}).at(2, 3, Cell{97, 0, 0, 0x0C, 0x10});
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
    m.patterns[0].at(0, 0, Cell{60, 1, 0x30, 0x04, 0x44}).at(8, 7, Cell{61, 2, 0x65, 0x0E, 0x93});
    m.patterns[1].rows = 8;
    m.patterns[1].packed = false;
    m.patterns[1].at(3, 2, Cell{25, 1, 0x10, 0x03, 0x20});
    m.patterns[2].rows = 2;
    m.patterns[2].raw = {0x80, 0x98, 0x0F, 0x06, 0x00, 0x01, 0x02, 0x03, 0x04};
    XmInstrument a;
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
    m.channels = 32;
    m.orders = {0};
    m.patterns.resize(1);
    m.patterns[0].rows = 256;
    m.patterns[0].at(255, 31, Cell{1, 0, 0, 0, 0});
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
    m.restart = 300;
    m.orders = {0, 1, 0, 7};
    m.patterns.resize(2);
    m.patterns[0].rows = 64;
    m.patterns[1].rows = 3;
    const uint8_t params[] = {0x00, 0x01, 0x0F, 0x10, 0x3F, 0x80, 0xF1, 0xFF};
    const uint8_t volumes[] = {0x00, 0x10, 0x50, 0x65, 0x7F, 0x8F, 0x9F, 0xAF, 0xBF, 0xCF, 0xDF, 0xEF, 0xFF};
    for (int row = 0; row < 64; row++)
        for (int ch = 0; ch < 8; ch++) {
            int k = row * 8 + ch;
            uint8_t note = uint8_t(k % 5 == 4 ? 97 : 1 + (k * 37) % 96);
            uint8_t effect = uint8_t(k % 36);
            uint8_t param = effect == 14 ? uint8_t(((k / 36) % 16) << 4 | (k % 4)) : params[k % 8];
            m.patterns[0].at(row, ch, Cell{note, uint8_t(1 + k % 3), volumes[k % 13], effect, param});
        }
    m.patterns[1].at(0, 0, Cell{96, 2, 0, 0x0F, 0x00}).at(1, 1, Cell{1, 1, 0, 0x0E, 0xEF});
    m.patterns[1].at(2, 2, Cell{50, 2, 0, 0x0E, 0x61}).at(2, 3, Cell{0, 0, 0, 0x0F, 0xFF});
    XmInstrument loud;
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
    for (int ch = 0; ch < 32; ch++) {
        m.patterns[0].at(0, ch, Cell{96, 1, 0x50, 0x0E, 0x1F});
        m.patterns[0].at(1, ch, Cell{95, 1, 0xAF, 0x00, 0xFF});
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
    const uint8_t notes[] = {1, 30, 61, 96};
    for (int row = 0; row < 16; row++)
        for (int ch = 0; ch < 6; ch++)
            m.patterns[0].at(row, ch, Cell{notes[(row + ch) % 4], uint8_t(1 + ch), 0, uint8_t(row & 1 ? 0x01 : 0x02), 0x3F});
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIRECTORY\n");
        return 2;
    }
    const std::pair<const char*, XmModule> seeds[] = {
        {"plain.xm", plainModule()},
        {"rich.xm", richModule()},
        {"wide.xm", wideModule()},
        {"effects-linear.xm", effectsModule(1, 6, 125)},
        {"effects-amiga.xm", effectsModule(0, 1, 255)},
        {"effects-fast.xm", effectsModule(1, 0, 65535)},
        {"effects-slow.xm", effectsModule(0, 65535, 0)},
        {"busy-linear.xm", busyModule(1, 0)},
        {"busy-amiga.xm", busyModule(0, 2)},
        {"loop-edges.xm", loopEdgesModule()}};
    for (const auto& [name, module] : seeds) {
        std::string path = std::string(argv[1]) + "/" + name;
        std::vector<uint8_t> bytes = buildXm(module);
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
            std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
