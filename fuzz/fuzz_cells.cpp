// The fuzz input fills a well-formed module rather than being one: the header's tempo, speed, flags and
// channel count, two instruments (envelopes, vibrato, fadeout, samples with their loops, volumes,
// finetunes and relative notes) and then every cell of the patterns come from the bytes. The module is
// loaded, its duration scanned and 100 blocks rendered on the scalar mixing path and on a wider one,
// which must agree to the bit (render_paths.h), so mutations reach the sequencer and the mixer instead
// of the file syntax.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render_paths.h"
#include "support/xm_builder.h"

namespace {

constexpr int32_t FUZZ_CELLS_BLOCKS = 100;

struct ByteReader {
    const uint8_t* data;
    size_t size;
    size_t at;
    uint8_t u8() { return at < size ? data[at++] : 0; }
    uint16_t u16() { return uint16_t(u8() | (u8() << 8)); }
};

XmEnvelope readEnvelope(ByteReader& in)
{
    XmEnvelope e;
    int points = in.u8() % 13;
    uint16_t tick = 0;
    for (int i = 0; i < points; i++) {
        uint8_t gap = in.u8();
        tick = uint16_t(gap & 0x80 ? in.u16() : tick + gap);   // mostly rising, sometimes anything
        uint8_t value = in.u8();
        e.points.emplace_back(tick, value & 0x80 ? uint16_t(in.u16()) : uint16_t(value & 0x7F));
    }
    e.sustain = in.u8();
    e.loopStart = in.u8();
    e.loopEnd = in.u8();
    e.flags = in.u8();
    return e;
}

XmSample readSample(ByteReader& in)
{
    XmSample s;
    int frames = in.u8();
    s.sixteenBit = frames & 1;
    int16_t amplitude = int16_t(in.u16());
    s.frames = squareWave(frames, 1 + in.u8() % 32, amplitude);
    s.loop = in.u8();
    s.loopStart = in.u8();
    s.loopLength = in.u8();
    s.volume = in.u8();
    s.finetune = int8_t(in.u8());
    s.pan = in.u8();
    s.relativeNote = int8_t(in.u8());
    return s;
}

XmInstrument readInstrument(ByteReader& in)
{
    XmInstrument ins;
    ins.volume = readEnvelope(in);
    ins.pan = readEnvelope(in);
    ins.vibratoType = in.u8();
    ins.vibratoSweep = in.u8();
    ins.vibratoDepth = in.u8();
    ins.vibratoRate = in.u8();
    ins.fadeout = in.u16();
    ins.samples = {readSample(in), readSample(in)};
    uint8_t split = in.u8();
    for (size_t k = 0; k < ins.keymap.size(); k++)
        ins.keymap[k] = k < split ? 0 : 1;
    return ins;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteReader in{data, size, 0};
    XmModule m;
    m.flags = in.u8() & 1;
    m.speed = in.u16();
    m.bpm = in.u16();
    m.channels = 1 + in.u8() % 32;
    m.restart = in.u8();
    m.orders = {0, 1, 0};
    m.instruments = {readInstrument(in), readInstrument(in)};
    size_t rowBytes = size_t(m.channels) * 5;
    size_t rows = (size - in.at) / rowBytes;
    m.patterns.resize(2);
    for (XmPattern& p : m.patterns) {
        p.rows = 1;
        p.packed = false;
    }
    // The cells fill pattern 0 up to 256 rows, the rest pattern 1.
    size_t first = rows < 256 ? rows : 256;
    for (size_t r = 0; r < rows && r < 512; r++) {
        XmPattern& p = m.patterns[r < first ? 0 : 1];
        int row = int(r < first ? r : r - first);
        p.rows = row + 1;
        for (int ch = 0; ch < m.channels; ch++) {
            XmCell c{in.u8(), in.u8(), in.u8(), in.u8(), in.u8()};
            c.note = c.note % 98;                      // notes, empty and the file's key-off
            c.instrument = uint8_t(c.instrument % 4);  // none, the two instruments, one missing
            c.effect = uint8_t(c.effect % 36);
            p.at(row, ch, c);
        }
    }
    std::vector<uint8_t> bytes = buildXm(m);
    if (!renderOnTwoPaths(bytes.data(), bytes.size(), uint32_t(size), FUZZ_CELLS_BLOCKS))
        __builtin_trap();   // a built module always loads
    return 0;
}
