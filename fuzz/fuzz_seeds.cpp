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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIRECTORY\n");
        return 2;
    }
    const std::pair<const char*, XmModule> seeds[] = {
        {"plain.xm", plainModule()}, {"rich.xm", richModule()}, {"wide.xm", wideModule()}};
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
