// Test-only XM builder; see xm_builder.h.
#include "support/xm_builder.h"

#include "support/byte_stream.h"

#include <algorithm>
#include <utility>
#include <cstring>

#include "song/file.h"
#include "song/loader.h"

namespace {

void put8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(v >> (8 * i)));
}
// Pads with zero bytes or cuts the text to exactly `width` bytes, e.g. "xm builder" in 20 gives 10
// characters and 10 zeros.
void putText(std::vector<uint8_t>& out, const std::string& text, size_t width)
{
    for (size_t i = 0; i < width; i++)
        out.push_back(i < text.size() ? uint8_t(text[i]) : 0);
}

bool cellEmpty(const XmCell& c) { return !c.note && !c.instrument && !c.volume && !c.effect && !c.param; }

std::vector<uint8_t> patternData(const XmPattern& p, int channels)
{
    // Raw bytes are written as they stand, with no padding, placement or packing.
    if (!p.raw.empty())
        return p.raw;
    // Cells are padded or cut to rows*channels; placed cells then overwrite their slot, and
    // placements outside the grid are dropped.
    size_t count = size_t(std::max(p.rows, 0)) * size_t(std::max(channels, 0));
    std::vector<XmCell> cells = p.cells;
    cells.resize(count, XmCell{});
    for (const XmPattern::Placed& s : p.placed)
        if (s.row >= 0 && s.row < p.rows && s.channel >= 0 && s.channel < channels)
            cells[size_t(s.row) * size_t(channels) + size_t(s.channel)] = s.cell;
    // A pattern with only empty cells is written with no data at all, a data size of 0.
    if (std::all_of(cells.begin(), cells.end(), cellEmpty))
        return {};
    std::vector<uint8_t> out;
    for (const XmCell& c : cells) {
        const uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
        // A cell with all five fields set and a note below the packing bit is stored as five plain
        // bytes, which costs no more than packing it; the note test keeps its first byte from
        // reading as a mask.
        bool full = c.note < XM_CELL_PACKED && c.instrument && c.volume && c.effect && c.param;
        if (!p.packed || full) {
            out.insert(out.end(), fields, fields + 5);
            continue;
        }
        // The mask has the packing bit plus one bit per non-zero field, then only those fields
        // follow, e.g. a note and an effect give mask PACKED|1|8 and two bytes; a fully empty cell
        // is just the mask.
        uint8_t mask = XM_CELL_PACKED;
        for (int i = 0; i < 5; i++)
            if (fields[i])
                mask |= uint8_t(1 << i);
        out.push_back(mask);
        for (int i = 0; i < 5; i++)
            if (fields[i])
                out.push_back(fields[i]);
    }
    return out;
}

void putEnvelopePoints(std::vector<uint8_t>& out, const XmEnvelope& e)
{
    // Always twelve points, tick then value: points past twelve are dropped and missing ones
    // written as zero.
    for (size_t i = 0; i < 12; i++) {
        put16(out, i < e.points.size() ? e.points[i].first : 0);
        put16(out, i < e.points.size() ? e.points[i].second : 0);
    }
}

// Frames as the file stores them: bytes of 8- or 16-bit deltas.
void putSampleData(std::vector<uint8_t>& out, const XmSample& s)
{
    // Each stored value is the frame minus the one before, starting from 0 and wrapping mod 2^16
    // or 2^8; 8-bit samples keep only the high byte, e.g. frames 100 and 300 give high bytes 0 and
    // 1, stored as deltas 0 and 1.
    if (s.sixteenBit) {
        uint16_t previous = 0;
        for (int16_t f : s.frames) {
            put16(out, uint16_t(uint16_t(f) - previous));
            previous = uint16_t(f);
        }
    } else {
        uint8_t previous = 0;
        for (int16_t f : s.frames) {
            uint8_t v = uint8_t(f >> 8);
            put8(out, uint8_t(v - previous));
            previous = v;
        }
    }
}

// The bytes that the last loadXmBytes installed its stream over.
std::vector<uint8_t> loadedBytes;

}  // namespace

std::vector<uint8_t> buildXm(const XmModule& m)
{
    std::vector<uint8_t> out;
    putText(out, "Extended Module: ", 17);
    putText(out, m.name, 20);
    put8(out, 0x1A);
    putText(out, "xm builder", 20);
    put16(out, 0x0104);
    put32(out, XM_HEADER_FIELDS_SIZE);
    // A negative songLength means the length of the order list; a set one lets the header disagree
    // with the orders given.
    put16(out, uint16_t(m.songLength >= 0 ? m.songLength : int(m.orders.size())));
    put16(out, m.restart);
    put16(out, uint16_t(m.channels));
    put16(out, uint16_t(m.patterns.size()));
    put16(out, uint16_t(m.instruments.size()));
    put16(out, m.flags);
    put16(out, m.speed);
    put16(out, m.bpm);
    // The order table is always 256 bytes, zero past the orders given.
    for (size_t i = 0; i < 256; i++)
        put8(out, i < m.orders.size() ? m.orders[i] : 0);

    for (const XmPattern& p : m.patterns) {
        std::vector<uint8_t> data = patternData(p, m.channels);
        put32(out, XM_PATTERN_HEADER_SIZE);
        put8(out, 0);
        put16(out, uint16_t(p.rows));
        put16(out, uint16_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }

    for (const XmInstrument& ins : m.instruments) {
        size_t start = out.size();
        // A set headerSize overrides the one that fits the fields, and the resize below pads or
        // cuts the fields already written to it, so a small value truncates the instrument header
        // in the file.
        uint32_t headerSize = ins.headerSize ? ins.headerSize : ins.samples.empty() ? XM_INSTRUMENT_HEADER_SMALL : XM_INSTRUMENT_HEADER_FULL;
        put32(out, headerSize);
        putText(out, ins.name, 22);
        put8(out, 0);
        put16(out, uint16_t(ins.samples.size()));
        if (!ins.samples.empty()) {
            put32(out, XM_SAMPLE_HEADER_SIZE);
            out.insert(out.end(), ins.keymap.begin(), ins.keymap.end());
            putEnvelopePoints(out, ins.volume);
            putEnvelopePoints(out, ins.pan);
            put8(out, uint8_t(ins.volume.points.size()));
            put8(out, uint8_t(ins.pan.points.size()));
            put8(out, ins.volume.sustain);
            put8(out, ins.volume.loopStart);
            put8(out, ins.volume.loopEnd);
            put8(out, ins.pan.sustain);
            put8(out, ins.pan.loopStart);
            put8(out, ins.pan.loopEnd);
            put8(out, ins.volume.flags);
            put8(out, ins.pan.flags);
            put8(out, ins.vibratoType);
            put8(out, ins.vibratoSweep);
            put8(out, ins.vibratoDepth);
            put8(out, ins.vibratoRate);
            put16(out, ins.fadeout);
        }
        out.resize(start + headerSize, 0);  // reserved bytes, or cut short by a small header size
        for (const XmSample& s : ins.samples) {
            uint32_t width = s.sixteenBit ? 2 : 1;
            // Lengths and loop bounds are stored in bytes, so 16-bit samples double them: the
            // 2000-frame saw is stored as 4000 bytes.
            put32(out, uint32_t(s.frames.size()) * width);
            put32(out, s.loopStart * width);
            put32(out, s.loopLength * width);
            put8(out, s.volume);
            put8(out, uint8_t(s.finetune));
            // The type byte holds the loop kind in its low bits and 0x10 for 16-bit data.
            put8(out, uint8_t(s.loop | (s.sixteenBit ? 0x10 : 0)));
            put8(out, s.pan);
            put8(out, uint8_t(s.relativeNote));
            put8(out, 0);
            putText(out, s.name, 22);
        }
        // Every sample header of an instrument comes before any of its sample data.
        for (const XmSample& s : ins.samples)
            putSampleData(out, s);
    }
    return out;
}

Song* loadXmBytes(const std::vector<uint8_t>& bytes, SampleLoadCallback cb)
{
    // The copy keeps the stream's memory alive after this returns; the next call replaces it, so a
    // song must be loaded from one stream before another is installed.
    loadedBytes = bytes;
    installByteStream(loadedBytes.data(), loadedBytes.size());
    return songLoad(nullptr, cb);
}

// Needs a period of at least 2, since half divides; each period runs from -amplitude up to
// +amplitude and back, e.g. period 150 gives -11000 at phase 0 and +11000 at phase 75.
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

std::vector<int16_t> squareWave(int frames, int period, int16_t amplitude)
{
    std::vector<int16_t> out(size_t(std::max(frames, 0)));
    // Half is never below 1; the first half of each cycle is +amplitude, e.g. period 75 gives half
    // 37, so 37 high frames then 37 low ones, a cycle of 74.
    int half = std::max(period / 2, 1);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (int(i) / half) % 2 ? int16_t(-amplitude) : amplitude;
    return out;
}

std::vector<int16_t> rampWave(int frames, int16_t from, int16_t to)
{
    std::vector<int16_t> out(size_t(std::max(frames, 0)));
    for (size_t i = 0; i < out.size(); i++)
        out[i] = frames > 1 ? int16_t(from + (int64_t(to) - from) * int64_t(i) / (frames - 1)) : from;
    return out;
}

void putLe16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value)
{
    // Overwrites bytes already in the image; at() throws std::out_of_range for an offset past its
    // end.
    bytes.at(offset) = uint8_t(value & 0xFF);
    bytes.at(offset + 1) = uint8_t(value >> 8);
}

void putLe32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; i++)
        bytes.at(offset + i) = uint8_t(value >> (8 * i));
}
