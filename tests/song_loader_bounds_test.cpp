// Bad input: values beyond what the records hold are refused or clamped, truncated and corrupted
// modules load within bounds, and songFree releases songs that were only partly built.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "quillmere/quillmere.h"

#include "platform/platform.h"
#include "song/loader.h"
#include "song/xm/xm_loader.h"
#include "support/xm_builder.h"

namespace {

struct SongDeleter {
    void operator()(Song* s) const { songFree(s); }
};
using SongPtr = std::unique_ptr<Song, SongDeleter>;

SongPtr load(const std::vector<uint8_t>& bytes) { return SongPtr(loadXmBytes(bytes)); }

constexpr size_t HEADER_SONG_LENGTH = 64;
constexpr size_t HEADER_CHANNELS = 68;
constexpr size_t HEADER_PATTERNS = 70;
constexpr size_t HEADER_INSTRUMENTS = 72;
constexpr size_t FIRST_INSTRUMENT = XM_FIRST_PATTERN_OFFSET + 9;  // after one empty pattern
constexpr size_t FIRST_SAMPLE_HEADER = FIRST_INSTRUMENT + 263;

XmModule oneSampleModule(XmSample s)
{
    XmModule m;
    m.orders = {0};
    m.patterns.resize(1);
    XmInstrument ins;
    ins.samples = {std::move(s)};
    m.instruments.push_back(ins);
    return m;
}

// A module that uses most of the format: several patterns packed and not, envelopes, 8- and
// 16-bit samples with every loop kind.
XmModule richModule()
{
    XmModule m;
    m.channels = 6;
    m.orders = {0, 1, 2, 1};
    m.patterns.resize(3);
    m.patterns[0].rows = 16;
    m.patterns[0].at(0, 0, XmCell{49, 1, 0x40, 0, 0}).at(4, 5, XmCell{97, 0, 0, FX_VOLUME_SLIDE, 0x0F}).at(15, 2, XmCell{1, 2, 0x10, FX_EXTENDED, 0x61});
    m.patterns[1].rows = 5;
    m.patterns[1].packed = false;
    m.patterns[1].at(2, 3, XmCell{60, 2, 0x20, FX_TONE_PORTA, 0x08});
    m.patterns[2].rows = 1;
    XmInstrument a;
    a.volume.points = {{0, 64}, {8, 20}, {30, 40}};
    a.volume.sustain = 1;
    a.volume.flags = 3;
    a.pan.points = {{0, 0}, {10, 64}};
    a.pan.loopEnd = 1;
    a.pan.flags = 5;
    XmSample s1;
    s1.frames = squareWave(40, 8, 12000);
    s1.loop = 1;
    s1.loopStart = 8;
    s1.loopLength = 16;
    XmSample s2;
    s2.frames = rampWave(30, -20000, 20000);
    s2.sixteenBit = true;
    s2.loop = 2;
    s2.loopStart = 4;
    s2.loopLength = 26;
    a.samples = {s1, s2};
    a.keymap[40] = 1;
    XmInstrument b;
    XmSample s3;
    s3.frames = squareWave(25, 5, -7000);
    b.samples = {s3};
    b.fadeout = 700;
    m.instruments = {a, XmInstrument{}, b};
    return m;
}

// What every later stage relies on, whatever the input was.
void expectWithinModel(const Song* song)
{
    ASSERT_LE(song->channelCount, SONG_MAX_CHANNELS);
    ASSERT_GE(song->channelCount, 0);
    ASSERT_LE(song->songLength, SONG_MAX_ORDERS);
    ASSERT_GE(song->songLength, 0);
    ASSERT_GE(song->patternCount, song->usedPatternCount);
    for (int k = 0; k < song->songLength; k++)
        ASSERT_LT(song->orderTable[k], song->patternCount);
    for (int p = 0; p < song->patternCount; p++) {
        ASSERT_NE(song->patterns[p].cells, nullptr);
        ASSERT_GE(song->patterns[p].rows, 0);
        ASSERT_LE(song->patterns[p].rows, 256);
    }
    ASSERT_GE(song->instrumentCount, 0);
    ASSERT_LE(song->instrumentCount, 128);
    for (int i = 0; i < song->instrumentCount; i++) {
        const Instrument& in = song->instruments[i];
        ASSERT_LE(in.volumeEnvelope.pointCount, XM_ENVELOPE_POINTS);
        ASSERT_LE(in.panEnvelope.pointCount, XM_ENVELOPE_POINTS);
        for (const Envelope* e : {&in.volumeEnvelope, &in.panEnvelope}) {
            EXPECT_TRUE(!(e->flags & ENVELOPE_SUSTAIN) || (e->sustainStart <= e->sustainEnd && e->sustainEnd < e->pointCount));
            EXPECT_TRUE(!(e->flags & ENVELOPE_LOOP) || (e->loopStart < e->pointCount && e->loopEnd < e->pointCount));
        }
        ASSERT_LE(in.sampleCount, INSTRUMENT_MAX_SAMPLES);
        for (int j = 0; j < INSTRUMENT_MAX_SAMPLES; j++) {
            const Sample* s = in.samples[j];
            ASSERT_NE(s, nullptr);
            if (j >= in.sampleCount) {
                ASSERT_EQ(s, &dummySample);
                continue;
            }
            ASSERT_EQ(s->data == nullptr, s->length == 0);
            ASSERT_LE(uint64_t(s->loopStart) + s->loopLength, s->length);
            if (s->length) {
                ASSERT_EQ(s->bits, 16);
            }
        }
    }
}

TEST(LoaderBounds, HeaderCounts)
{
    struct Case {
        size_t offset;
        uint16_t value;
        bool loads;
        int expected;  // the stored value when it loads
    };
    const Case cases[] = {
        {HEADER_CHANNELS, 32, true, 32},       {HEADER_CHANNELS, 33, false, 0},
        {HEADER_CHANNELS, 0xFFFF, false, 0},   {HEADER_CHANNELS, 0, true, 0},
        {HEADER_PATTERNS, 256, true, 256},     {HEADER_PATTERNS, 257, false, 0},
        {HEADER_SONG_LENGTH, 256, true, 256},  {HEADER_SONG_LENGTH, 300, true, 256},
        {HEADER_SONG_LENGTH, 0xFFFF, true, 256}, {HEADER_INSTRUMENTS, 128, true, 128},
        {HEADER_INSTRUMENTS, 200, true, 128},  {HEADER_INSTRUMENTS, 0x8000, true, 128},
    };
    XmModule m;
    m.orders = std::vector<uint8_t>(256, 0);
    m.orders[255] = 7;  // counts only when the whole table is in use
    m.songLength = 1;
    const std::vector<uint8_t> base = buildXm(m);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.offset << " = " << c.value);
        std::vector<uint8_t> bytes = base;
        putLe16(bytes, c.offset, c.value);
        SongPtr song = load(bytes);
        ASSERT_EQ(song != nullptr, c.loads);
        if (!song)
            continue;
        expectWithinModel(song.get());
        int stored = c.offset == HEADER_CHANNELS      ? song->channelCount
                     : c.offset == HEADER_PATTERNS    ? song->patternCount
                     : c.offset == HEADER_SONG_LENGTH ? song->songLength
                                                      : song->instrumentCount;
        EXPECT_EQ(stored, c.expected);
        if (c.offset == HEADER_SONG_LENGTH) {
            EXPECT_EQ(song->usedPatternCount, 8);
        }
    }
}

TEST(LoaderBounds, RowCounts)
{
    struct Case {
        uint16_t rows;
        bool loads;
    };
    const Case cases[] = {{1, true}, {256, true}, {0, true}, {257, false}, {0xFFFF, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        XmModule m;
        m.channels = 5;
        m.orders = {0, 1};
        m.patterns.resize(2);
        m.patterns[1].rows = 1;
        m.patterns[1].at(0, 4, XmCell{3, 0, 0, 0, 0});
        std::vector<uint8_t> bytes = buildXm(m);
        putLe16(bytes, XM_FIRST_PATTERN_OFFSET + 5, c.rows);
        SongPtr song = load(bytes);
        ASSERT_EQ(song != nullptr, c.loads);
        if (!song)
            continue;
        expectWithinModel(song.get());
        EXPECT_EQ(song->patterns[0].rows, c.rows);
        for (int k = 0; k < std::max<int>(c.rows, 1) * 5; k++)
            EXPECT_EQ(song->patterns[0].cells[k].note, 0);  // a row-0 reader stays inside even for 0 rows
        EXPECT_EQ(song->patterns[1].cells[4].note, 3);
    }
}

TEST(LoaderBounds, LoopsAreKeptInsideTheSample)
{
    struct Case {
        uint8_t loop;
        uint32_t loopStart, loopLength;  // frames, as the file claims
        bool sixteenBit;
        uint8_t mode;
        uint32_t start, length;          // as loaded
    };
    const Case cases[] = {
        {1, 10, 50, false, LOOP_FORWARD, 10, 30},     // end beyond the sample: cut at the last frame
        {2, 39, 5, true, LOOP_PINGPONG, 39, 1},
        {1, 40, 1, false, LOOP_OFF, 0, 40},           // starts at the end: no loop
        {2, 1000, 3, true, LOOP_OFF, 0, 40},
        {1, 0, 0x7FFFFFFF, true, LOOP_FORWARD, 0, 40},
        {1, 0xFFFFFFFF, 2, false, LOOP_OFF, 0, 40},   // start + length wraps in 32 bits
        {1, 30, 10, false, LOOP_FORWARD, 30, 10},     // exactly to the end: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.loop) << " " << c.loopStart << " " << c.loopLength);
        XmSample s;
        s.frames = rampWave(40, 1000, 20500);
        s.sixteenBit = c.sixteenBit;
        s.loop = c.loop;
        s.loopStart = c.loopStart;
        s.loopLength = c.loopLength;
        std::vector<uint8_t> bytes = buildXm(oneSampleModule(s));
        // Loop fields in bytes, as a broken file might hold them (the builder's scaling may overflow).
        uint32_t width = c.sixteenBit ? 2 : 1;
        putLe32(bytes, FIRST_SAMPLE_HEADER + 4, uint32_t(uint64_t(c.loopStart) * width));
        putLe32(bytes, FIRST_SAMPLE_HEADER + 8, uint32_t(uint64_t(c.loopLength) * width));
        SongPtr song = load(bytes);
        ASSERT_NE(song, nullptr);
        expectWithinModel(song.get());
        const Sample* out = song->instruments[0].samples[0];
        EXPECT_EQ(out->length, 40u);
        EXPECT_EQ(out->loopMode, c.mode);
        EXPECT_EQ(out->loopStart, c.start);
        EXPECT_EQ(out->loopLength, c.length);
        int16_t continuation = out->data[c.start + c.length];
        if (c.mode == LOOP_FORWARD) {
            EXPECT_EQ(continuation, out->data[c.start]);
        } else if (c.mode == LOOP_PINGPONG) {
            EXPECT_EQ(continuation, out->data[c.start + c.length - 1]);
        } else {
            EXPECT_EQ(continuation, 0);
        }
    }
}

TEST(LoaderBounds, EnvelopeCountsAndIndices)
{
    struct Case {
        size_t points;
        uint8_t sustain, loopStart, loopEnd, flags;
        uint8_t count, storedFlags;
    };
    const Case cases[] = {
        {13, 2, 3, 11, 7, 12, 7},   // more than 12 points: clamped
        {40, 12, 0, 5, 7, 12, 5},   // sustain beyond the clamped count
        {4, 4, 0, 3, 7, 4, 5},      // sustain at the count: sustain bit cleared
        {4, 1, 0, 4, 7, 4, 3},      // loop end at the count: loop bit cleared
        {4, 1, 9, 2, 7, 4, 3},      // loop start beyond
        {4, 3, 0, 3, 7, 4, 7},      // last point: fine
        {1, 0, 0, 0, 7, 1, 7},      // one point: the file's flags kept, the player's set decides
        {0, 0, 0, 0, 7, 0, 0},      // no points: all flags cleared
        {3, 200, 200, 200, 1, 3, 1},  // indices out of range but their bits off: kept as they are
        {4, 1, 0, 2, 0xFF, 4, 7},     // bits without a meaning are dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.points << " " << int(c.sustain) << " " << int(c.loopEnd));
        XmModule m = oneSampleModule(XmSample{});
        for (XmEnvelope* e : {&m.instruments[0].volume, &m.instruments[0].pan}) {
            e->points.resize(c.points, {1, 1});
            e->sustain = c.sustain;
            e->loopStart = c.loopStart;
            e->loopEnd = c.loopEnd;
            e->flags = c.flags;
        }
        SongPtr song = load(buildXm(m));
        ASSERT_NE(song, nullptr);
        expectWithinModel(song.get());
        const Instrument& in = song->instruments[0];
        EXPECT_EQ(in.volumeEnvelope.pointCount, c.count);
        EXPECT_EQ(in.volumeEnvelope.flags, c.storedFlags);
        EXPECT_EQ(in.panEnvelope.pointCount, c.count);
        EXPECT_EQ(in.panEnvelope.flags, c.storedFlags);
        EXPECT_EQ(in.volumeEnvelope.sustainStart, c.sustain);
        EXPECT_EQ(in.volumeEnvelope.sustainEnd, c.sustain);
        EXPECT_EQ(in.volumeEnvelope.points[12].tick, 0);  // beyond the file's 12 points nothing is stored
    }
}

TEST(LoaderBounds, SampleLengthsTheStreamCannotHold)
{
    XmSample s;
    s.frames = std::vector<int16_t>(100, 0x0100);
    const std::vector<uint8_t> base = buildXm(oneSampleModule(s));
    const uint32_t size = uint32_t(base.size());
    struct Case {
        uint32_t length;
        uint8_t type;
        bool loads;
    };
    const Case cases[] = {
        {0xFFFFFFFF, 0x00, false}, {0xFFFFFFFF, 0x10, false}, {0x80000000, 0x01, false},
        {size + 1, 0x00, false},   {size, 0x00, true},        {size + 1, 0x10, false},
        {150, 0x00, true},  // longer than what remains: the missing bytes read as zero deltas
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.length << " type " << int(c.type));
        std::vector<uint8_t> bytes = base;
        putLe32(bytes, FIRST_SAMPLE_HEADER, c.length);
        bytes[FIRST_SAMPLE_HEADER + 14] = c.type;
        SongPtr song = load(bytes);
        ASSERT_EQ(song != nullptr, c.loads);
        if (!song)
            continue;
        expectWithinModel(song.get());
        const Sample* out = song->instruments[0].samples[0];
        if (c.length == 150) {
            for (uint32_t k = 0; k < 150; k++)
                ASSERT_EQ(out->data[k], 0x0100) << k;  // the sum stops moving where the data ends
        }
    }
}

TEST(LoaderBounds, SamplesTogetherClaimingFarMoreThanTheStreamAreRefused)
{
    // A module of about 64 KB whose later sample headers each claim 60 KB that is not there.
    XmSample big;
    big.frames = std::vector<int16_t>(64000, 0);
    XmModule m = oneSampleModule(big);
    for (int k = 0; k < 15; k++)
        m.instruments[0].samples.push_back(XmSample{});
    auto claim = [&](int count) {
        std::vector<uint8_t> bytes = buildXm(m);
        for (int k = 1; k <= count; k++)
            putLe32(bytes, FIRST_SAMPLE_HEADER + 40 * size_t(k), 60000);
        return load(bytes);
    };
    SongPtr few = claim(2);
    ASSERT_NE(few, nullptr);
    EXPECT_EQ(few->instruments[0].samples[2]->length, 60000u);
    EXPECT_EQ(claim(15), nullptr);
}

TEST(LoaderBounds, EveryTruncationLoadsWithinTheModel)
{
    const std::vector<uint8_t> full = buildXm(richModule());
    SongPtr whole = load(full);
    ASSERT_NE(whole, nullptr);
    expectWithinModel(whole.get());
    int loaded = 0;
    for (size_t cut = 0; cut < full.size(); cut++) {
        SCOPED_TRACE(cut);
        SongPtr song = load(std::vector<uint8_t>(full.begin(), full.begin() + ptrdiff_t(cut)));
        EXPECT_EQ(song != nullptr, cut >= 17);  // only the signature can fail here
        if (song) {
            loaded++;
            expectWithinModel(song.get());
            EXPECT_EQ(song->channelCount, cut > 68 ? 6 : 0);
        }
    }
    EXPECT_GT(loaded, 0);
}

TEST(LoaderBounds, TruncatedSampleDataHoldsItsLastFrame)
{
    XmSample s;
    s.frames = rampWave(100, 0, 9900);
    s.sixteenBit = true;
    std::vector<uint8_t> bytes = buildXm(oneSampleModule(s));
    bytes.resize(bytes.size() - 2 * 60 - 1);  // 39 whole frames and half of the 40th
    SongPtr song = load(bytes);
    ASSERT_NE(song, nullptr);
    const Sample* out = song->instruments[0].samples[0];
    ASSERT_EQ(out->length, 100u);
    for (size_t k = 0; k < 39; k++)
        EXPECT_EQ(out->data[k], s.frames[k]);
    // Frame 39 got only its low delta byte; from then on every delta is 0.
    int16_t held = int16_t(uint16_t(s.frames[38]) + uint16_t((uint16_t(s.frames[39]) - uint16_t(s.frames[38])) & 0xFF));
    for (size_t k = 39; k < 100; k++)
        EXPECT_EQ(out->data[k], held) << k;
}

TEST(LoaderBounds, CorruptedBytesLoadWithinTheModel)
{
    const std::vector<uint8_t> full = buildXm(richModule());
    std::mt19937 random(12345);
    int loaded = 0;
    for (int round = 0; round < 3000; round++) {
        std::vector<uint8_t> bytes = full;
        int flips = 1 + int(random() % 8);
        for (int k = 0; k < flips; k++) {
            // Mostly the headers, where the counts and offsets live.
            size_t at = random() % 4 ? 17 + random() % 700 : random() % bytes.size();
            bytes[std::min(at, bytes.size() - 1)] = uint8_t(random());
        }
        SongPtr song = load(bytes);
        if (song) {
            loaded++;
            expectWithinModel(song.get());
        }
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(loaded, 100);
}

TEST(SongFree, NullSong) { EXPECT_FALSE(songFree(nullptr)); }

TEST(SongFree, ReleasesExactlyWhatWasBuilt)
{
    auto alloc = [](size_t bytes) { return platformAlloc(bytes); };
    Song* song = static_cast<Song*>(alloc(sizeof(Song)));
    song->patternCount = 3;
    song->patterns = static_cast<Pattern*>(alloc(3 * sizeof(Pattern)));
    song->patterns[0].cells = static_cast<Cell*>(alloc(10 * sizeof(Cell)));  // 1 and 2 never allocated
    song->instrumentCount = 4;
    song->instruments = static_cast<Instrument*>(alloc(4 * sizeof(Instrument)));
    Instrument* in = song->instruments;
    in[0].sampleCount = 1;
    Sample* first = static_cast<Sample*>(alloc(sizeof(Sample)));
    first->data = static_cast<int16_t*>(alloc(40));
    in[0].samples[0] = first;
    for (int j = 1; j < 16; j++)
        in[0].samples[j] = &dummySample;
    in[1].sampleCount = 3;  // failed after its first sample header
    in[1].samples[0] = static_cast<Sample*>(alloc(sizeof(Sample)));
    in[2].sampleCount = 0;  // all slots null
    in[3].sampleCount = 0;
    for (const Sample*& slot : in[3].samples)
        slot = &dummySample;
    EXPECT_TRUE(songFree(song));
    EXPECT_EQ(dummySample.data, nullptr);
    EXPECT_EQ(dummySample.length, 0u);
}

TEST(SongFree, FailedLoadsReleaseWhatTheyBuilt)
{
    // The fifth instrument holds 17 samples: four instruments with samples are already built.
    XmModule m = richModule();
    XmInstrument tooMany;
    tooMany.samples.resize(17);
    m.instruments = {m.instruments[0], m.instruments[2], m.instruments[0], m.instruments[2], tooMany};
    EXPECT_EQ(load(buildXm(m)), nullptr);
    // Refused in the middle of the sample headers of an instrument.
    std::vector<uint8_t> refused = buildXm(oneSampleModule(XmSample{}));
    putLe32(refused, FIRST_SAMPLE_HEADER, 0xFFFFFFFF);
    EXPECT_EQ(load(refused), nullptr);
}

}  // namespace
