// Whole small modules, each aimed at one family of effects, played from XM bytes through the loader,
// the sequencer and (where sound is checked) the mixer and the offline render path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "mixer/voice.h"
#include "player/channel.h"
#include "player/clock.h"
#include "quillmere/quillmere.h"
#include "song/song.h"
#include "support/render.h"
#include "support/xm_builder.h"

namespace {

using Position = std::pair<int, int>;   // (order, row)

constexpr uint8_t KEY_OFF = XM_NOTE_KEY_OFF;
constexpr uint8_t C4 = 49;
constexpr uint8_t C5 = 61;

XmCell note(uint8_t n, uint8_t instrument = 1, uint8_t volume = 0, uint8_t effect = 0, uint8_t param = 0)
{
    return XmCell{n, instrument, volume, effect, param};
}
XmCell fx(uint8_t effect, uint8_t param, uint8_t volume = 0) { return XmCell{0, 0, volume, effect, param}; }

// A looping square wave of 64 frames a cycle: 130.7 Hz at C-4 on either scale (8363 Hz).
XmInstrument squareInstrument()
{
    XmInstrument instrument;
    XmSample sample;
    sample.frames = squareWave(8192, 64, 12000);
    sample.sixteenBit = true;
    sample.loop = 1;
    sample.loopStart = 0;
    sample.loopLength = 8192;
    instrument.samples.push_back(sample);
    return instrument;
}

struct LoadedSong {
    Song* song;
    explicit LoadedSong(const XmModule& module) : song(loadXmBytes(buildXm(module))) {}
    ~LoadedSong() { songFree(song); }
};

// The play state playTicks runs, and the voice channel n plays on in it.
PlayState& play()
{
    static PlayState* state = new PlayState{};
    return *state;
}
Voice* voiceOf(int n) { return channelVoice(&play(), &play().channels[n]); }

// Plays `ticks` ticks without mixing, calling `each` after every tick.
template <typename F>
void playTicks(Song* song, int ticks, F each)
{
    resetSongState(song, behaviourExact(), &play());
    for (int i = 0; i < ticks; i++) {
        xmTick(song, &play());
        each(i);
    }
}

using Render = RenderedSong;

Render render(Song* song, int blocks) { return renderSong(song, blocks); }

// Frequency of the left channel over [from, to) seconds, from its sign changes.
double frequency(const Render& r, double from, double to)
{
    size_t a = static_cast<size_t>(from * 44100), b = static_cast<size_t>(to * 44100);
    int crossings = 0;
    for (size_t i = a + 1; i < b; i++)
        if ((r.frames[2 * i] >= 0) != (r.frames[2 * (i - 1)] >= 0))
            crossings++;
    return crossings / 2.0 / (to - from);
}

double rms(const Render& r, double from, double to)
{
    size_t a = static_cast<size_t>(from * 44100), b = static_cast<size_t>(to * 44100);
    double sum = 0;
    for (size_t i = 2 * a; i < 2 * b; i++)
        sum += double(r.frames[i]) * r.frames[i];
    return std::sqrt(sum / double(2 * (b - a)));
}

TEST(Playback, TonePortamentoGlidesAnOctaveOnBothScales)
{
    for (uint16_t flags : {1, 0}) {
        XmModule m;
        m.channels = 2;
        m.flags = flags;
        m.orders = {0};
        m.instruments.push_back(squareInstrument());
        XmPattern p;
        p.rows = 64;
        p.at(0, 0, note(C4)).at(8, 0, note(C5, 0, 0, 3, 0x04));
        for (int row = 9; row < 40; row++)
            p.at(row, 0, fx(3, 0x00));
        m.patterns.push_back(p);
        LoadedSong loaded(m);
        ASSERT_NE(loaded.song, nullptr);
        Render r = render(loaded.song, 250);   // about 5 s; a row is 0.12 s
        EXPECT_NEAR(frequency(r, 0.1, 0.9), 8363.0 / 64, 1.5) << "flags " << flags;
        // Halfway through the glide the pitch lies strictly between the two notes.
        double middle = frequency(r, 1.45, 1.55);
        EXPECT_GT(middle, 8363.0 / 64 + 10) << "flags " << flags;
        EXPECT_LT(middle, 2 * 8363.0 / 64 - 10) << "flags " << flags;
        EXPECT_NEAR(frequency(r, 3.0, 4.5), 2 * 8363.0 / 64, 2.0) << "flags " << flags;
    }
}

TEST(Playback, VibratoAndTremoloRepeatWithTheirSpeed)
{
    XmModule m;
    m.channels = 2;
    m.orders = {0};
    m.instruments.push_back(squareInstrument());
    XmPattern p;
    p.rows = 24;
    p.at(0, 0, note(C4, 1, 0, 4, 0x88)).at(0, 1, note(C4, 1, 0, 7, 0x8F));
    for (int row = 1; row < 24; row++)
        p.at(row, 0, fx(4, 0x00)).at(row, 1, fx(7, 0x00));
    m.patterns.push_back(p);
    LoadedSong loaded(m);
    ASSERT_NE(loaded.song, nullptr);
    std::vector<uint32_t> steps;
    std::vector<int> volumes;
    playTicks(loaded.song, 144, [&](int) {
        steps.push_back(voiceOf(0)->stepFrac);
        volumes.push_back(voiceOf(1)->actualVolume);
    });
    // Speed 8 moves 40 positions a row (five later ticks): the 64-position cycle closes every
    // 8 rows, 48 ticks; in between both move.
    for (int t = 0; t + 48 < 144; t++) {
        EXPECT_EQ(steps[size_t(t)], steps[size_t(t + 48)]) << "tick " << t;
        EXPECT_EQ(volumes[size_t(t)], volumes[size_t(t + 48)]) << "tick " << t;
    }
    auto spread = [](const auto& v) {
        auto [lo, hi] = std::minmax_element(v.begin() + 8, v.end());
        return double(*hi) - double(*lo);
    };
    EXPECT_GT(spread(steps), 0);
    EXPECT_GT(spread(volumes), 40);   // depth 15 swings a volume of 64 by up to 60
    EXPECT_LE(*std::max_element(volumes.begin(), volumes.end()), 128);
}

// Ticks on which channel 0 started a note: a trigger on a sounding voice moves it to its twin.
std::vector<int> triggerTicks(const XmModule& m, int ticks)
{
    LoadedSong loaded(m);
    std::vector<int> found;
    int voice = 0;   // channel 0 starts on voice 0
    const Sample* sample = nullptr;
    playTicks(loaded.song, ticks, [&](int t) {
        Voice* v = voiceOf(0);
        if (v->index != voice || (v->sample != sample && v->sample))
            found.push_back(t);
        voice = v->index;
        sample = v->sample;
    });
    return found;
}

TEST(Playback, RetriggersAndMultiRetriggers)
{
    struct Case {
        XmCell first;
        std::vector<int> ticks;
    };
    const Case cases[] = {
        // Row 0 has the note and the effect, row 1 the effect alone (R with parameter 0: memory).
        {note(C4, 1, 0, 14, 0x93), {0, 3, 9}},
        {note(C4, 1, 0, 14, 0x92), {0, 2, 4, 8, 10}},
        {note(C4, 1, 0, 27, 0x02), {0, 2, 4, 8, 10}},
        {note(C4, 1, 0, 27, 0x03), {0, 3, 9}},
    };
    for (const Case& c : cases) {
        XmModule m;
        m.channels = 1;
        m.orders = {0};
        m.instruments.push_back(squareInstrument());
        XmPattern p;
        p.rows = 4;
        p.at(0, 0, c.first).at(1, 0, XmCell{0, 0, 0, c.first.effect, static_cast<uint8_t>(c.first.effect == 14 ? c.first.param : 0)});
        m.patterns.push_back(p);
        EXPECT_EQ(triggerTicks(m, 12), c.ticks) << int(c.first.effect) << " " << int(c.first.param);
    }
}

TEST(Playback, NoteDelayAndNoteCut)
{
    XmModule m;
    m.channels = 1;
    m.orders = {0};
    m.instruments.push_back(squareInstrument());
    XmPattern p;
    p.rows = 8;
    p.at(0, 0, note(C4, 1, 0, 14, 0xD3)).at(1, 0, note(C5, 1, 0, 14, 0xC2)).at(2, 0, note(C4, 1, 0, 14, 0xD6));
    m.patterns.push_back(p);
    EXPECT_EQ(triggerTicks(m, 24), (std::vector<int>{3, 6}));   // ED6 at speed 6 never starts

    LoadedSong loaded(m);
    std::vector<int> volumes;
    playTicks(loaded.song, 18, [&](int) { volumes.push_back(voiceOf(0)->actualVolume); });
    EXPECT_EQ(volumes[2], 0);     // nothing sounds before the delayed note
    EXPECT_GT(volumes[3], 0);
    EXPECT_GT(volumes[7], 0);     // row 1, tick 1: the new note plays
    EXPECT_EQ(volumes[8], 0);     // tick 2: cut
    EXPECT_EQ(volumes[17], 0);    // row 2 holds the cut sound: its note never starts

    Render r = render(loaded.song, 20);
    double tick = 882.0 / 44100;
    EXPECT_LT(rms(r, 0, 3 * tick), 1.0);
    EXPECT_GT(rms(r, 4 * tick, 8 * tick), 1000.0);
    EXPECT_LT(rms(r, 9 * tick, 17 * tick), 1.0);
}

TEST(Playback, LoopsBreaksAndJumpsAcrossChannels)
{
    XmModule m;
    m.channels = 4;
    m.orders = {0, 1, 2, 3};
    m.restart = 1;
    m.speed = 1;
    m.instruments.push_back(squareInstrument());
    XmPattern p0, p1, p2, p3;
    p0.rows = p1.rows = p2.rows = p3.rows = 8;
    // Rows 2..5 three times, then a jump (channel 2) and a break (channel 3): order 3, row 4.
    p0.at(2, 1, fx(14, 0x60)).at(5, 1, fx(14, 0x62)).at(7, 2, fx(11, 3)).at(7, 3, fx(13, 0x04));
    // A break before a jump in a later channel: the jump's order, row 0.
    p1.at(1, 0, fx(13, 0x05)).at(1, 3, fx(11, 2));
    p2.at(0, 0, note(C4));
    m.patterns = {p0, p1, p2, p3};
    LoadedSong loaded(m);
    ASSERT_NE(loaded.song, nullptr);
    std::vector<Position> played;
    playTicks(loaded.song, 30, [&](int) { played.push_back({play().order, play().row}); });
    std::vector<Position> expected = {{0, 0}, {0, 1}};
    for (int pass = 0; pass < 3; pass++)
        for (int row = 2; row <= 5; row++)
            expected.push_back({0, row});
    for (Position pos : std::vector<Position>{{0, 6}, {0, 7}, {3, 4}, {3, 5}, {3, 6}, {3, 7}, {1, 0}, {1, 1}})
        expected.push_back(pos);
    for (int row = 0; row < 8; row++)
        expected.push_back({2, row});
    EXPECT_EQ(played, expected);

    // The render's timing table reports the same order sequence, restart included.
    // A block is one row here: 38 rows to the first restart, then 18 rows a round.
    Render r = render(loaded.song, 60);
    std::vector<int> sequence;
    for (int order : r.orders)
        if (sequence.empty() || sequence.back() != order)
            sequence.push_back(order);
    EXPECT_EQ(sequence, (std::vector<int>{0, 3, 1, 2, 3, 1, 2, 3, 1, 2}));
}

TEST(Playback, EnvelopeSustainsUntilKeyOffThenFadesOut)
{
    XmModule m;
    m.channels = 2;
    m.orders = {0};
    XmInstrument enveloped = squareInstrument();
    enveloped.volume.points = {{0, 64}, {4, 32}, {8, 32}, {200, 32}};
    enveloped.volume.sustain = 2;
    enveloped.volume.flags = ENVELOPE_ON | ENVELOPE_SUSTAIN;
    enveloped.fadeout = 0x400;   // 2048 a tick: 32 ticks from full to silent
    m.instruments.push_back(enveloped);
    m.instruments.push_back(squareInstrument());   // no envelope: key-off silences at once
    XmPattern p;
    p.rows = 16;
    p.at(0, 0, note(C4, 1)).at(4, 0, note(KEY_OFF, 0)).at(0, 1, note(C4, 2)).at(4, 1, note(KEY_OFF, 0));
    m.patterns.push_back(p);
    LoadedSong loaded(m);
    ASSERT_NE(loaded.song, nullptr);
    std::vector<int> withEnvelope, without;
    playTicks(loaded.song, 72, [&](int) {
        withEnvelope.push_back(voiceOf(0)->actualVolume);
        without.push_back(voiceOf(1)->actualVolume);
    });
    EXPECT_EQ(withEnvelope[0], 128);
    EXPECT_EQ(withEnvelope[4], 64);
    for (int t = 8; t < 24; t++)
        EXPECT_EQ(withEnvelope[size_t(t)], 64) << "tick " << t;   // held at the sustain point
    for (int t = 24; t < 56; t++)
        EXPECT_LT(withEnvelope[size_t(t)], withEnvelope[size_t(t - 1)]) << "tick " << t;
    EXPECT_GT(withEnvelope[54], 0);
    EXPECT_EQ(withEnvelope[55], 0);   // the fadeout's 32nd step, counting the key-off tick
    EXPECT_EQ(withEnvelope[71], 0);
    EXPECT_EQ(without[23], 128);
    EXPECT_EQ(without[24], 0);
    EXPECT_EQ(without[71], 0);
}

}  // namespace
