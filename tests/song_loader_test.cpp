// Loading XM modules: header, patterns, instruments and samples as well-formed files give them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "quillmere/quillmere.h"

#include "player/channel.h"
#include "player/clock.h"
#include "song/loader.h"
#include "support/cells.h"
#include "support/xm_builder.h"

namespace {

// Hands each loaded song to songFree when its SongPtr leaves scope, so a failing ASSERT that
// returns early still releases it.
struct SongDeleter {
    void operator()(Song* s) const { songFree(s); }
};
using SongPtr = std::unique_ptr<Song, SongDeleter>;

// A failed parse comes back as an empty SongPtr, so tests compare the result with nullptr. Leaving
// cb null loads without a sample callback.
SongPtr load(const std::vector<uint8_t>& bytes, SampleLoadCallback cb = nullptr)
{
    return SongPtr(loadXmBytes(bytes, cb));
}

// Builds the smallest module the loader accepts with samples: one order naming pattern 0, one
// empty pattern and one instrument holding the given samples. Every other field keeps the
// builder's default.
XmModule moduleWithSamples(std::vector<XmSample> samples)
{
    XmModule m;
    m.orders = {0};
    m.patterns.resize(1);
    XmInstrument ins;
    ins.samples = std::move(samples);
    m.instruments.push_back(ins);
    return m;
}

// Offsets in a module from moduleWithSamples (one empty pattern, then the instrument).
constexpr size_t FIRST_INSTRUMENT = XM_FIRST_PATTERN_OFFSET + 9;
// Tests patch the first sample's header in place from here: its length field sits at offset 0 and
// its type byte at offset 14.
constexpr size_t FIRST_SAMPLE_HEADER = FIRST_INSTRUMENT + 263;

// The frames are given as 16-bit values even for an 8-bit sample. BuilderFramesSurviveTheRoundTrip
// shows that only their high byte comes back. loop carries the file's loop-type bits.
XmSample sample8(std::vector<int16_t> frames, uint8_t loop = 0, uint32_t loopStart = 0, uint32_t loopLength = 0)
{
    XmSample s;
    s.frames = std::move(frames);
    s.loop = loop;
    s.loopStart = loopStart;
    s.loopLength = loopLength;
    return s;
}

// The same sample as sample8, with sixteenBit set so every frame keeps both bytes.
XmSample sample16(std::vector<int16_t> frames, uint8_t loop = 0, uint32_t loopStart = 0, uint32_t loopLength = 0)
{
    XmSample s = sample8(std::move(frames), loop, loopStart, loopLength);
    s.sixteenBit = true;
    return s;
}

// count may run past the sample's length into the zeroed frames after it, which several tests
// inspect. data must not be null.
std::vector<int16_t> framesOf(const Sample* s, size_t count)
{
    return std::vector<int16_t>(s->data, s->data + count);
}

// The first 17 bytes must match the signature exactly. Each variant overwrites only those bytes of
// an otherwise valid file, so the signature is the only thing that can make the load fail.
TEST(Loader, RefusesAnythingButTheExactSignature)
{
    const std::vector<uint8_t> good = buildXm(moduleWithSamples({}));
    ASSERT_NE(load(good), nullptr);
    // The explicit length keeps the trailing NUL in the first variant. Copying 17 bytes from the
    // 16-character "Extended Modul: " also takes the string's terminating NUL.
    const std::string variants[] = {std::string("Extended Module:\0", 17), "Extended Module:X", "extended module: ",
                                    "EXTENDED MODULE: ", "Extended Modul: ", "xtended Module: E"};
    for (const std::string& v : variants) {
        SCOPED_TRACE(v);
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data(), v.data(), 17);
        EXPECT_EQ(load(bytes), nullptr);
    }
    EXPECT_EQ(load({}), nullptr);
    // 16 bytes: one short of the full signature.
    EXPECT_EQ(load(std::vector<uint8_t>(good.begin(), good.begin() + 16)), nullptr);
}

TEST(Loader, NoStreamNoSong)
{
    // With every file callback cleared and no name or stream, songLoad has nothing to read and
    // must return null.
    setFileCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(songLoad(nullptr, nullptr), nullptr);
}

// Each header field written by the builder must reach the Song. defaultGlobalVolume is expected to
// be 64 and sampleLoadCallback to be null because load passes none.
TEST(Loader, HeaderFields)
{
    XmModule m;
    m.channels = 20;
    m.flags = 0;
    m.speed = 3;
    m.bpm = 150;
    m.restart = 2;
    m.orders = {1, 0, 1, 2};
    m.patterns.resize(3);
    m.instruments.resize(2);
    SongPtr song = load(buildXm(m));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->songLength, 4);
    EXPECT_EQ(song->restartPosition, 2);
    EXPECT_EQ(song->channelCount, 20);
    EXPECT_EQ(song->instrumentCount, 2);
    EXPECT_FALSE(song->linearPeriods);
    EXPECT_EQ(song->defaultSpeed, 3);
    EXPECT_EQ(song->defaultBpm, 150);
    EXPECT_EQ(song->orderTable[0], 1);
    EXPECT_EQ(song->orderTable[3], 2);
    // Order entries past songLength 4 read as 0.
    EXPECT_EQ(song->orderTable[4], 0);
    // usedPatternCount comes from the highest pattern in the orders: order value 2 gives 3.
    EXPECT_EQ(song->usedPatternCount, 3);
    EXPECT_EQ(song->patternCount, 3);
    EXPECT_EQ(song->defaultGlobalVolume, 64);
    EXPECT_EQ(song->sampleLoadCallback, nullptr);
}

// Only bit 0 of the flags word selects linear periods. 0xFFFE sets every other bit and still reads
// as false. Whatever the flags, each channel start has pan 0 and volume 0.
TEST(Loader, OnlyTheLinearBitOfTheFlagsWordCountsAndChannelsStartSilentAtTheLeft)
{
    const struct {
        uint16_t flags;
        bool linear;
    } cases[] = {{0x0000, false}, {0x0001, true}, {0xFFFE, false}, {0xFFFF, true}};
    for (const auto& c : cases) {
        XmModule m;
        m.channels = 4;
        m.flags = c.flags;
        m.orders = {0};
        m.patterns.resize(1);
        SongPtr song = load(buildXm(m));
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->linearPeriods, c.linear) << c.flags;
        for (const ChannelStart& start : song->channelStarts) {
            EXPECT_EQ(start.pan, 0);
            EXPECT_EQ(start.volume, 0);
        }
    }
}

// One channel, one pattern of two rows, `cell` on the second row: the header-size tests' module.
static XmModule twoRowModule(XmCell cell)
{
    // The cell is placed at row 1, channel 0, so it is cell index 1 in the loaded pattern.
    XmModule m;
    m.channels = 1;
    m.orders = {0};
    m.patterns.resize(1);
    m.patterns[0].rows = 2;
    m.patterns[0].at(1, 0, cell);
    return m;
}

// The loader must find the first pattern where the header length at byte 60 says, not at a fixed
// offset. Here the length is rewritten so that it ends after the four inserted bytes.
TEST(Loader, HeaderSizeLocatesTheFirstPattern)
{
    XmModule m = twoRowModule(XmCell{49, 1, 0, 0, 0});
    std::vector<uint8_t> bytes = buildXm(m);
    // Four more header bytes after the order table: the pattern moves four bytes on.
    bytes.insert(bytes.begin() + XM_FIRST_PATTERN_OFFSET, {0xAA, 0xBB, 0xCC, 0xDD});
    putLe32(bytes, 60, 280);
    SongPtr song = load(bytes);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->patterns[0].rows, 2);
    EXPECT_EQ(song->patterns[0].cells[1].note, 49);
}

// Every length field is honoured: a pattern header or a sample header longer than usual is skipped
// to its end, so the cells, the next sample header and the sample data are found where the file
// puts them; sizes no longer than usual (0 among them) read as today.
TEST(Loader, LongerPatternAndSampleHeadersAreSkippedToTheirEnds)
{
    // Loads the unmodified file once as a reference. Each case then rewrites the pattern header
    // length and the sample header size, pads both headers with filler, and expects every cell,
    // sample name, finetune and frame to match the reference.
    XmModule m = twoRowModule(XmCell{49, 1, 0x30, 0x0C, 0x20});
    XmInstrument ins;
    ins.samples.push_back(sample16(rampWave(40, -3000, 3000), 1, 0, 40));
    ins.samples.push_back(sample16(squareWave(24, 8, 2000), 0, 0, 0));
    ins.samples[0].name = "first";
    ins.samples[1].name = "second";
    ins.samples[1].finetune = -28;
    m.instruments.push_back(ins);
    const std::vector<uint8_t> plain = buildXm(m);
    const SongPtr reference = load(plain);
    ASSERT_NE(reference, nullptr);

    const struct {
        const char* name;
        uint32_t patternHeader;   // the pattern header length written (9 as built)
        uint32_t sampleHeader;    // the sample header size written (40 as built)
    } cases[] = {{"as built", 9, 40}, {"pattern header 13", 13, 40}, {"sample headers 46", 9, 46},
                 {"both longer", 20, 64}, {"sample header size 0", 9, 0}, {"pattern header 0", 0, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = plain;
        const size_t pattern = XM_FIRST_PATTERN_OFFSET;
        // The packed-data size sits little-endian in bytes 7 and 8 of the pattern header. The
        // instrument starts right after that data.
        const uint16_t packed = uint16_t(bytes[pattern + 7] | (bytes[pattern + 8] << 8));
        // Sample headers first (they lie behind the pattern), each padded to its written size.
        const size_t instrument = pattern + XM_PATTERN_HEADER_SIZE + packed;
        // The instrument's sample header size field is 29 bytes into the instrument. The loader
        // uses it for both sample headers.
        putLe32(bytes, instrument + 29, c.sampleHeader);
        const size_t firstSample = instrument + XM_INSTRUMENT_HEADER_FULL;
        // Filler is added only beyond the standard size. A size of 46 adds 6 bytes after each
        // header, while 40 and 0 add none.
        const size_t padding = c.sampleHeader > uint32_t(XM_SAMPLE_HEADER_SIZE) ? c.sampleHeader - XM_SAMPLE_HEADER_SIZE : 0;
        // k runs 1 and then 0, so the filler after the second header goes in first. That keeps the
        // offset computed for the first header valid.
        for (size_t k = 2; k-- > 0;)
            bytes.insert(bytes.begin() + ptrdiff_t(firstSample + (k + 1) * XM_SAMPLE_HEADER_SIZE), padding, uint8_t{0xEE});
        // The pattern edits come last because inserting bytes before the packed data shifts
        // everything behind it. Had they come first, the sample offsets computed above would be
        // stale.
        putLe32(bytes, pattern, c.patternHeader);
        if (c.patternHeader > uint32_t(XM_PATTERN_HEADER_SIZE))
            bytes.insert(bytes.begin() + ptrdiff_t(pattern + XM_PATTERN_HEADER_SIZE), c.patternHeader - XM_PATTERN_HEADER_SIZE,
                         uint8_t{0xDD});
        const SongPtr song = load(bytes);
        ASSERT_NE(song, nullptr);
        // Every layout must load with truncatedAt still negative.
        EXPECT_LT(song->truncatedAt, 0);
        ASSERT_EQ(song->patterns[0].rows, 2);
        EXPECT_EQ(song->patterns[0].cells[1].note, reference->patterns[0].cells[1].note);
        EXPECT_EQ(song->patterns[0].cells[1].effect, reference->patterns[0].cells[1].effect);
        EXPECT_EQ(song->patterns[0].cells[1].volumeCommand, reference->patterns[0].cells[1].volumeCommand);
        ASSERT_EQ(song->instruments[0].sampleCount, 2);
        for (int j = 0; j < 2; j++) {
            const Sample& got = *song->instruments[0].samples[j];
            const Sample& want = *reference->instruments[0].samples[j];
            EXPECT_STREQ(got.name, want.name) << "sample " << j;
            EXPECT_EQ(got.finetune, want.finetune) << "sample " << j;
            ASSERT_EQ(got.length, want.length) << "sample " << j;
            EXPECT_TRUE(std::equal(got.data, got.data + got.length, want.data)) << "sample " << j;
        }
    }
}

// Patterns named by the first songLength orders but absent from the file must exist empty with 64
// rows. patternCount is the larger of usedPatternCount and the file's pattern count.
TEST(Loader, PatternsNamedByOrdersButMissingFromTheFile)
{
    struct Case {
        std::vector<uint8_t> orders;
        int songLength;
        int filePatterns;
        int used, count;
    };
    // Traced: {0,1,5,9} with length 3 ignores 9, so the highest is 5 and used is 6; patterns 2 to
    // 5 get 64 rows. With length 0, used is 0 while the two file patterns still count.
    const Case cases[] = {
        {{0, 1, 5, 9}, 3, 2, 6, 6},  // entries beyond the song length do not count
        {{40}, 1, 33, 41, 41},
        {{3, 3}, 0, 2, 0, 2},        // song length 0
        {{0, 1}, 2, 4, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.used);
        XmModule m;
        m.channels = 3;
        m.orders = c.orders;
        m.songLength = c.songLength;
        m.patterns.resize(size_t(c.filePatterns));
        for (XmPattern& p : m.patterns)
            p.rows = 8;
        SongPtr song = load(buildXm(m));
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->usedPatternCount, c.used);
        EXPECT_EQ(song->patternCount, c.count);
        for (int p = 0; p < c.count; p++) {
            const Pattern& pattern = song->patterns[p];
            ASSERT_NE(pattern.cells, nullptr);
            EXPECT_EQ(pattern.rows, p < c.filePatterns ? 8 : 64);
            // Three channels per row, so rows times 3 cells, and every one must be empty.
            for (int k = 0; k < pattern.rows * 3; k++)
                EXPECT_EQ(pattern.cells[k].note | pattern.cells[k].instrument | pattern.cells[k].effect, 0);
        }
    }
}

// The packed and the unpacked encoding of the same cells must decode alike. A cell's index is row
// times channel count plus channel.
TEST(Loader, PackedAndUnpackedPatternsGiveTheSameCells)
{
    for (bool packed : {true, false}) {
        SCOPED_TRACE(packed);
        XmModule m;
        m.channels = 3;
        m.orders = {0, 1};
        m.patterns.resize(2);
        m.patterns[0].rows = 4;
        m.patterns[0].packed = packed;
        m.patterns[0]
            .at(0, 0, XmCell{49, 1, 0x40, FX_SET_VOLUME, 0x20})
            .at(0, 2, XmCell{0, 0, 0, FX_SPEED_TEMPO, 0x03})
            .at(2, 1, XmCell{97, 0, 0, 0, 0})
            .at(3, 2, XmCell{12, 128, 0x10, 0, 0});
        m.patterns[1].rows = 2;
        m.patterns[1].packed = packed;
        m.patterns[1].at(1, 1, XmCell{96, 2, 0, FX_KEY_OFF, 1});
        SongPtr song = load(buildXm(m));
        ASSERT_NE(song, nullptr);
        const Cell* c = song->patterns[0].cells;
        // Volume byte 0x40 reads as VOLUME_SET 48, and 0x10 further down reads as VOLUME_SET 0.
        EXPECT_TRUE(c[0] == cell(49, 1, {VOLUME_SET, 48}, {EFFECT_SET_VOLUME, 0x20}));
        EXPECT_TRUE(c[2] == fx(EFFECT_SET_SPEED, 3));
        // Row 2, channel 1: note 97 becomes NOTE_KEY_OFF.
        EXPECT_TRUE(c[2 * 3 + 1] == cell(NOTE_KEY_OFF));
        EXPECT_TRUE(c[3 * 3 + 2] == cell(12, 128, {VOLUME_SET, 0}));
        EXPECT_TRUE(c[1] == Cell{});
        EXPECT_EQ(song->patterns[1].rows, 2);
        // Index 4 is row 1, channel 1 of the three-channel pattern.
        EXPECT_TRUE(song->patterns[1].cells[4] == cell(96, 2, {EFFECT_KEY_OFF, 1}));
    }
}

TEST(Loader, CellBytesAsTheFileGivesThem)
{
    XmModule m;
    m.channels = 8;
    m.orders = {0, 1};
    m.patterns.resize(2);
    m.patterns[0].rows = 1;
    // One row of eight channels. A first byte with the high bit set is a packed cell whose low
    // bits say which fields follow; without it, five plain bytes follow.
    m.patterns[0].raw = {
        0x80,                          // empty cell, one byte
        0x98, 0x0F, 0x06,              // effect and parameter only
        0x00, 0x01, 0x02, 0x03, 0x04,  // unpacked cell with note 0
        0x61, 0x81, 0x00, 0x00, 0x00,  // note 97 -> key-off, instrument 129 -> 0
        0x83, 0x30, 0x80,              // instrument 128 stays
        0xE2, 0x05,                    // bits 5 and 6 mean nothing: instrument only
        0x9F, 98, 200, 0x50, 0x0A, 0xFF,
        0x81, 0x62,                    // note 98 stays as the file gives it
    };
    m.patterns[1].rows = 1;
    m.patterns[1].at(0, 7, XmCell{1, 1, 1, FX_PORTA_UP, 1});
    SongPtr song = load(buildXm(m));
    ASSERT_NE(song, nullptr);
    // Each as the engine reads it (tests/xm_cells_test.cpp holds every byte's meaning).
    const Cell* c = song->patterns[0].cells;
    // Entry k is channel k of row 0. The 0x9F cell shows that volume byte 0x50 reads as VOLUME_SET
    // 0x40, and that instrument 200, like 129, reads as 0.
    const Cell expected[8] = {Cell{},
                              fx(EFFECT_SET_SPEED, 6),
                              cell(0, 1, {EFFECT_TONE_PORTA, 4}),   // volume byte 2 is no command
                              cell(NOTE_KEY_OFF),
                              cell(0x30, 128),
                              cell(0, 5),
                              cell(98, 0, {VOLUME_SET, 0x40}, {EFFECT_VOLUME_SLIDE, 0xFF}),
                              cell(98)};
    for (int k = 0; k < 8; k++) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(c[k] == expected[k]);
    }
    // The next pattern begins right after the decoded bytes.
    EXPECT_EQ(song->patterns[1].cells[7].note, 1);
    EXPECT_EQ(song->patterns[1].cells[7].effectValue, 1);
}

// A pattern whose packed size is 0 still keeps its row count, with every cell empty. The next
// pattern's header starts right where that header ends.
TEST(Loader, PatternWithoutDataKeepsItsRowsAndTheNextFollowsItsHeader)
{
    XmModule m;
    m.channels = 2;
    m.orders = {0, 1};
    m.patterns.resize(2);
    m.patterns[0].rows = 17;
    m.patterns[1].rows = 3;
    m.patterns[1].at(2, 1, XmCell{5, 0, 0, 0, 0});
    std::vector<uint8_t> bytes = buildXm(m);
    ASSERT_EQ(bytes[XM_FIRST_PATTERN_OFFSET + 7], 0);  // P = 0
    SongPtr song = load(bytes);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->patterns[0].rows, 17);
    // 17 rows of 2 channels: 34 cells.
    for (int k = 0; k < 34; k++)
        EXPECT_EQ(song->patterns[0].cells[k].note, 0);
    EXPECT_EQ(song->patterns[1].rows, 3);
    // Row 2, channel 1: 2 times 2 plus 1 gives index 5.
    EXPECT_EQ(song->patterns[1].cells[5].note, 5);
}

// Instrument fields map one by one. Points past pointCount read as zero. Pan envelope flag 1
// becomes ENVELOPE_ON, and slots past sampleCount up to 16 point at dummySample.
TEST(Loader, InstrumentFields)
{
    XmModule m = moduleWithSamples({sample8({0}), sample8({0})});
    XmInstrument& ins = m.instruments[0];
    ins.keymap[0] = 1;
    ins.keymap[95] = 7;
    ins.volume.points = {{0, 64}, {10, 32}, {300, 0}};
    ins.volume.sustain = 1;
    ins.volume.loopStart = 0;
    ins.volume.loopEnd = 2;
    ins.volume.flags = 7;
    ins.pan.points = {{0, 32}};  // one point: the file's flag kept (the player's set decides)
    ins.pan.flags = 1;
    ins.vibratoType = 2;
    ins.vibratoSweep = 3;
    ins.vibratoDepth = 4;
    ins.vibratoRate = 5;
    ins.fadeout = 100;
    SongPtr song = load(buildXm(m));
    ASSERT_NE(song, nullptr);
    const Instrument& in = song->instruments[0];
    EXPECT_EQ(in.sampleCount, 2);
    EXPECT_EQ(in.keymap[0], 1);
    EXPECT_EQ(in.keymap[95], 7);
    EXPECT_EQ(in.volumeEnvelope.pointCount, 3);
    EXPECT_EQ(in.volumeEnvelope.points[2].tick, 300);
    EXPECT_EQ(in.volumeEnvelope.points[1].value, 32);
    EXPECT_EQ(in.volumeEnvelope.points[3].tick, 0);
    // Sustain point 1 becomes sustainStart 1 and sustainEnd 1.
    EXPECT_EQ(in.volumeEnvelope.sustainStart, 1);   // the sustain point: a sustain loop of one point
    EXPECT_EQ(in.volumeEnvelope.sustainEnd, 1);
    EXPECT_EQ(in.volumeEnvelope.loopEnd, 2);
    EXPECT_EQ(in.volumeEnvelope.flags, 7);
    EXPECT_EQ(in.panEnvelope.pointCount, 1);
    EXPECT_EQ(in.panEnvelope.points[0].value, 32);
    EXPECT_EQ(in.panEnvelope.flags, ENVELOPE_ON);
    EXPECT_EQ(in.vibrato.waveform, AUTO_VIBRATO_RAMP_DOWN);
    EXPECT_EQ(in.vibrato.sweep, 3);
    EXPECT_EQ(in.vibrato.depth, 4);
    EXPECT_EQ(in.vibrato.rate, 5);
    for (const Envelope* absent : {&in.pitchEnvelope, &in.filterEnvelope}) {
        EXPECT_EQ(absent->flags, 0);
        EXPECT_EQ(absent->pointCount, 0);
    }
    for (int note = 96; note < INSTRUMENT_KEYMAP_SIZE; note++)
        EXPECT_EQ(in.keymap[note], KEYMAP_NO_SAMPLE) << note;   // XM's keyboard ends at 96
    // The file's fadeout of 100 is doubled to 200.
    EXPECT_EQ(in.fadeout, 200);
    EXPECT_NE(in.samples[0], &dummySample);
    EXPECT_NE(in.samples[1], &dummySample);
    for (int j = 2; j < 16; j++)
        EXPECT_EQ(in.samples[j], &dummySample);
}

// Every key maps to sample 1, yet only notes 0 to 95 reach it. Notes 96, 119, 120 and -1 all
// resolve to dummySample through lookupInstrument.
TEST(Loader, KeysAboveXmsKeyboardPlayTheStandIn)
{
    XmModule m = moduleWithSamples({sample8({0}), sample8({0})});
    m.instruments[0].keymap.fill(1);
    SongPtr song = load(buildXm(m));
    ASSERT_NE(song, nullptr);
    const Sample* second = song->instruments[0].samples[1];
    const struct {
        int32_t note;
        const Sample* sample;
    } cases[] = {{0, second}, {95, second}, {96, &dummySample}, {119, &dummySample}, {120, &dummySample}, {-1, &dummySample}};
    for (const auto& c : cases)
        EXPECT_EQ(lookupInstrument(song.get(), 0, c.note).sample, c.sample) << c.note;
}

// Doubling keeps only 16 bits: 32769 times 2 is 65538, which leaves 2; 0xFFFF gives 0xFFFE; 0x8000
// gives 0.
TEST(Loader, FadeoutIsDoubledInSixteenBits)
{
    const uint16_t cases[][2] = {{100, 200}, {32769, 2}, {0, 0}, {0xFFFF, 0xFFFE}, {0x8000, 0}};
    for (const auto& c : cases) {
        XmModule m = moduleWithSamples({sample8({0})});
        m.instruments[0].fadeout = c[0];
        SongPtr song = load(buildXm(m));
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->instruments[0].fadeout, c[1]) << c[0];
    }
}

// The first instrument has no samples but a header size of 40, so the loader must skip to the
// header's end. Only then is the second instrument read correctly, as its fadeout of 10 and its
// frames show.
TEST(Loader, InstrumentWithoutSamplesAndHeaderSize)
{
    XmModule m = moduleWithSamples({});
    m.instruments[0].headerSize = 40;  // 11 bytes past the sample count: skipped
    XmInstrument second;
    second.samples = {sample8({0x1000, 0x2000})};
    second.fadeout = 5;
    m.instruments.push_back(second);
    SongPtr song = load(buildXm(m));
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(song->instrumentCount, 2);
    EXPECT_EQ(song->instruments[0].sampleCount, 0);
    for (const Sample* s : song->instruments[0].samples)
        EXPECT_EQ(s, &dummySample);
    EXPECT_EQ(song->instruments[1].sampleCount, 1);
    EXPECT_EQ(song->instruments[1].fadeout, 10);
    EXPECT_EQ(song->instruments[1].samples[0]->length, 2u);
    // An 8-bit frame keeps only its high byte, so 0x2000 survives exactly.
    EXPECT_EQ(song->instruments[1].samples[0]->data[1], 0x2000);
}

// The second instrument copies the first and then grows to 17 default samples, which must fail the
// whole load. 16 samples still load.
TEST(Loader, MoreThanSixteenSamplesFails)
{
    XmModule m = moduleWithSamples({sample8({0})});
    m.instruments.push_back(m.instruments[0]);
    m.instruments[1].samples.resize(17);
    EXPECT_EQ(load(buildXm(m)), nullptr);
    m.instruments[1].samples.resize(16);
    EXPECT_NE(load(buildXm(m)), nullptr);
}

// An 8-bit sample with data is still stored as 16 bits. defaultPan is expected as an unsigned 255.
TEST(Loader, SampleHeaderFields)
{
    XmSample s = sample8({1, 2, 3});
    s.volume = 40;
    s.finetune = -16;
    s.pan = 255;
    s.relativeNote = -12;
    SongPtr song = load(buildXm(moduleWithSamples({s})));
    ASSERT_NE(song, nullptr);
    const Sample* out = song->instruments[0].samples[0];
    EXPECT_EQ(out->defaultVolume, 40);
    EXPECT_EQ(out->finetune, -16);
    EXPECT_EQ(out->defaultPan, 255u);
    EXPECT_EQ(out->relativeNote, -12);
    EXPECT_EQ(out->bits, 16);
    EXPECT_TRUE(out->defaultPanOn);   // every XM sample sets the channel's pan
    EXPECT_EQ(out->sustainLoopMode, LOOP_OFF);
    EXPECT_EQ(out->vibrato.depth, 0);   // XM's vibrato is the instrument's
}

// XM vibrato types 0 to 3 map to the four waveforms; 4 and anything above give AUTO_VIBRATO_NONE.
TEST(Loader, VibratoWaveformsByTheirXmNumbers)
{
    const struct {
        uint8_t xm;
        uint8_t waveform;
    } cases[] = {{0, AUTO_VIBRATO_SINE},      {1, AUTO_VIBRATO_SQUARE}, {2, AUTO_VIBRATO_RAMP_DOWN},
                 {3, AUTO_VIBRATO_RAMP_UP},   {4, AUTO_VIBRATO_NONE},   {255, AUTO_VIBRATO_NONE}};
    for (const auto& c : cases) {
        XmModule m = moduleWithSamples({sample8({0})});
        m.instruments[0].vibratoType = c.xm;
        SongPtr song = load(buildXm(m));
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->instruments[0].vibrato.waveform, c.waveform) << int(c.xm);
    }
}

// Loop bit 1 means forward and bit 2 ping-pong, with bit 2 winning when both are set. Without an
// effective loop, loopStart reads 0 and loopLength equals the length: 0 and 10 here.
TEST(Loader, SampleTypesLoopsAndWidths)
{
    struct Case {
        XmSample sample;
        uint8_t mode;
        uint32_t length, loopStart, loopLength;
    };
    std::vector<int16_t> ten(10, 0);
    const Case cases[] = {
        {sample8(ten), LOOP_OFF, 10, 0, 10},
        {sample8(ten, 1, 2, 5), LOOP_FORWARD, 10, 2, 5},
        {sample8(ten, 2, 2, 5), LOOP_PINGPONG, 10, 2, 5},
        {sample8(ten, 3, 2, 5), LOOP_PINGPONG, 10, 2, 5},  // both bits: ping-pong
        {sample16(ten), LOOP_OFF, 10, 0, 10},
        {sample16(ten, 1, 4, 6), LOOP_FORWARD, 10, 4, 6},
        {sample8(ten, 1, 3, 0), LOOP_OFF, 10, 0, 10},      // loop length 0: no loop
        {sample8(ten, 0, 3, 4), LOOP_OFF, 10, 0, 10},      // no loop: loop fields ignored
        {sample8({}, 1, 0, 0), LOOP_OFF, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.sample.loop) << " " << c.sample.sixteenBit << " " << c.loopStart);
        SongPtr song = load(buildXm(moduleWithSamples({c.sample})));
        ASSERT_NE(song, nullptr);
        const Sample* s = song->instruments[0].samples[0];
        EXPECT_EQ(s->loopMode, c.mode);
        EXPECT_EQ(s->length, c.length);
        EXPECT_EQ(s->loopStart, c.loopStart);
        EXPECT_EQ(s->loopLength, c.loopLength);
        // Bits read 16 whenever there are frames; only an empty sample reports 8 and has no
        // buffer.
        EXPECT_EQ(s->bits, c.length ? 16 : 8);
        EXPECT_EQ(s->data == nullptr, c.length == 0);
    }
}

// The type byte 0x11 combines the forward loop bit with the 16-bit flag. A loop length of 0 still
// turns the loop off, and loopLength becomes the full 500 frames.
TEST(Loader, SixteenBitForwardLoopOfLengthZero)
{
    // 1,000 bytes, type 0x11, loop length 0.
    std::vector<uint8_t> bytes = buildXm(moduleWithSamples({sample16(std::vector<int16_t>(500, 0), 1, 0, 0)}));
    EXPECT_EQ(bytes[FIRST_SAMPLE_HEADER + 14], 0x11);
    SongPtr song = load(bytes);
    ASSERT_NE(song, nullptr);
    const Sample* s = song->instruments[0].samples[0];
    EXPECT_EQ(s->length, 500u);
    EXPECT_EQ(s->loopStart, 0u);
    EXPECT_EQ(s->loopLength, 500u);
    EXPECT_EQ(s->loopMode, LOOP_OFF);
}

TEST(Loader, OddSixteenBitLengthReadsTheNextSampleOneByteEarly)
{
    std::vector<uint8_t> bytes = buildXm(moduleWithSamples({sample16({0x0101, 0x0202, 0x0303, 0x0404}),
                                                            sample8({0x1100, 0x2200})}));
    // Only the first sample's length field is patched. The second sample's header and data stay
    // where the builder put them.
    putLe32(bytes, FIRST_SAMPLE_HEADER, 7);  // 7 bytes: 3 frames, 6 bytes read
    SongPtr song = load(bytes);
    ASSERT_NE(song, nullptr);
    const Sample* first = song->instruments[0].samples[0];
    const Sample* second = song->instruments[0].samples[1];
    EXPECT_EQ(first->length, 3u);
    // The fourth entry is the zeroed frame after the 3-frame data.
    EXPECT_EQ(framesOf(first, 4), (std::vector<int16_t>{0x0101, 0x0202, 0x0303, 0}));
    // The second sample starts at the 7th byte of the first one's data: delta 0x0101, low byte 0x01.
    EXPECT_EQ(second->length, 2u);
    // Bytes 7 and 8 of the first sample's data are both 0x01. Summed as 8-bit deltas they give 1
    // and 2, which are moved to the high byte.
    EXPECT_EQ(framesOf(second, 2), (std::vector<int16_t>{0x0100, 0x0200}));
}

// Each byte, or each 16-bit word, is added to a running value that wraps. 0x7F plus 0x01 gives
// 0x80, stored as 0x8000. 0x1234 plus 0xEDCC gives 0x10000, which wraps to 0.
TEST(Loader, DeltaDecodingWrapsAtSixteenBits)
{
    struct Case {
        bool sixteenBit;
        std::vector<uint8_t> data;
        std::vector<int16_t> frames;
    };
    const Case cases[] = {
        {false, {0x10, 0xF0}, {0x1000, 0x0000}},
        {false, {0x7F, 0x01}, {0x7F00, int16_t(0x8000)}},
        {false, {0xFF, 0xFF, 0x02}, {int16_t(0xFF00), int16_t(0xFE00), 0x0000}},
        {true, {0xFF, 0x7F, 0x01, 0x00}, {0x7FFF, int16_t(0x8000)}},
        {true, {0x00, 0x80, 0x00, 0x80}, {int16_t(0x8000), 0x0000}},
        {true, {0x34, 0x12, 0xCC, 0xED}, {0x1234, 0x0000}},
    };
    for (const Case& c : cases) {
        size_t frames = c.frames.size();
        XmSample s = c.sixteenBit ? sample16(std::vector<int16_t>(frames, 0)) : sample8(std::vector<int16_t>(frames, 0));
        std::vector<uint8_t> bytes = buildXm(moduleWithSamples({s}));
        // The single sample's data is the last thing in the file, so its last bytes are
        // overwritten with the deltas under test.
        std::copy(c.data.begin(), c.data.end(), bytes.end() - ptrdiff_t(c.data.size()));
        SongPtr song = load(bytes);
        ASSERT_NE(song, nullptr);
        const Sample* out = song->instruments[0].samples[0];
        EXPECT_EQ(framesOf(out, frames), c.frames);
        // Eight frames after the data must be zero when no loop writes into them.
        for (size_t k = frames; k < frames + 8; k++)
            EXPECT_EQ(out->data[k], 0) << k;  // slack frames stay zero without a loop
    }
}

TEST(Loader, BuilderFramesSurviveTheRoundTrip)
{
    std::vector<int16_t> wave = rampWave(300, -32768, 32767);
    SongPtr song = load(buildXm(moduleWithSamples({sample16(wave), sample8(wave)})));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(framesOf(song->instruments[0].samples[0], 300), wave);
    std::vector<int16_t> high(wave);
    for (int16_t& f : high)
        f = int16_t(f & 0xFF00);
    // The 8-bit copy keeps only each frame's high byte.
    EXPECT_EQ(framesOf(song->instruments[0].samples[1], 300), high);
}

TEST(Loader, LoopContinuationFrame)
{
    struct Case {
        uint8_t loop;
        uint32_t loopStart, loopLength;
        size_t frame;      // the frame that receives the copy
        int16_t expected;  // its value afterwards
    };
    std::vector<int16_t> wave(169);
    for (size_t k = 0; k < wave.size(); k++)
        wave[k] = int16_t((k + 1) * 100);
    // Traced: a forward loop of 10 plus 159 ends at frame 169, which receives frame 10, or 1100. A
    // ping-pong loop of 5 plus 20 ends at frame 25, which receives frame 24, or 2500.
    const Case cases[] = {
        {1, 0, 168, 168, 100},     // forward loop inside the sample: frame 168 overwritten by frame 0
        {1, 10, 159, 169, 1100},   // forward loop to the end: the first slack frame
        {2, 10, 159, 169, 16900},  // ping-pong: copy of the last loop frame
        {2, 5, 20, 25, 2500},      // ping-pong ending early
        {0, 0, 0, 169, 0},         // no loop: nothing written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.loop) << " " << c.loopStart << " " << c.loopLength);
        SongPtr song = load(buildXm(moduleWithSamples({sample16(wave, c.loop, c.loopStart, c.loopLength)})));
        ASSERT_NE(song, nullptr);
        const Sample* s = song->instruments[0].samples[0];
        EXPECT_EQ(s->data[c.frame], c.expected);
        // Apart from the continuation frame, every frame keeps its wave value and each of the
        // eight frames past the data stays zero.
        for (size_t k = 0; k < 169 + 8; k++)
            if (k != c.frame) {
                EXPECT_EQ(s->data[k], k < 169 ? wave[k] : 0) << k;
            }
    }
}

// Records one call's arguments. callbackCalls is global, so each test clears it before loading.
struct CallbackCall {
    int32_t byteCount, bits, instrument, sample;
};
std::vector<CallbackCall> callbackCalls;

// Fills each requested buffer with 0x10, 0x11 and upward, starting again at 0x10 on every call.
void supplyPlainPcm(void* buffer, int32_t byteCount, int32_t bits, int32_t instrumentIndex, int32_t sampleIndex)
{
    callbackCalls.push_back({byteCount, bits, instrumentIndex, sampleIndex});
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (int32_t k = 0; k < byteCount; k++)
        bytes[k] = uint8_t(0x10 + k);
}

TEST(Loader, SampleLoadCallbackSuppliesPlainPcm)
{
    XmModule m = moduleWithSamples({sample8({0, 0, 0}), sample16({0, 0})});
    XmInstrument second;
    second.samples = {sample8({})};
    second.fadeout = 3;
    m.instruments.push_back(second);
    XmInstrument third;
    third.samples = {sample8({0x0500, 0x0700})};
    m.instruments.push_back(third);
    callbackCalls.clear();
    SongPtr song = load(buildXm(m), supplyPlainPcm);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->sampleLoadCallback, &supplyPlainPcm);
    // Three calls: two for the first instrument's samples and one for the third instrument's.
    ASSERT_EQ(callbackCalls.size(), 3u);  // the empty sample asks for nothing
    EXPECT_EQ(callbackCalls[0].byteCount, 3);
    EXPECT_EQ(callbackCalls[0].bits, 8);
    EXPECT_EQ(callbackCalls[1].byteCount, 4);
    EXPECT_EQ(callbackCalls[1].bits, 16);
    EXPECT_EQ(callbackCalls[1].sample, 1);
    EXPECT_EQ(callbackCalls[2].instrument, 2);
    EXPECT_EQ(callbackCalls[2].sample, 0);
    // Not delta-decoded; 8-bit bytes still go to the high byte.
    EXPECT_EQ(framesOf(song->instruments[0].samples[0], 3), (std::vector<int16_t>{0x1000, 0x1100, 0x1200}));
    // Little-endian bytes 0x10, 0x11, 0x12, 0x13 make the frames 0x1110 and 0x1312.
    EXPECT_EQ(framesOf(song->instruments[0].samples[1], 2), (std::vector<int16_t>{0x1110, 0x1312}));
    // The stream stays where it would be without the callback: later headers are read right.
    EXPECT_EQ(song->instruments[1].fadeout, 6);
    EXPECT_EQ(song->instruments[2].samples[0]->length, 2u);
}

// A sample of length 0 with loop bits and a loop length reads no bytes. Its loop is off, and the
// next sample decodes from the following bytes.
TEST(Loader, EmptySampleReadsNoDataAndGetsNoBuffer)
{
    SongPtr song = load(buildXm(moduleWithSamples({sample8({}, 1, 0, 4), sample8({0x3300, 0x4400})})));
    ASSERT_NE(song, nullptr);
    const Sample* empty = song->instruments[0].samples[0];
    EXPECT_EQ(empty->length, 0u);
    EXPECT_EQ(empty->data, nullptr);
    EXPECT_EQ(empty->loopMode, LOOP_OFF);
    EXPECT_EQ(framesOf(song->instruments[0].samples[1], 2), (std::vector<int16_t>{0x3300, 0x4400}));
}

}  // namespace
