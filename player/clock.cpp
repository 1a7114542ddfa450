#include <cmath>

#include "mixer/voice.h"
#include "player/channel.h"
#include "player/clock.h"
#include "player/envelope.h"
#include "player/sequencer.h"

Channel channelTable[CHANNEL_TABLE_SIZE];
bool sequencerTimingOnly;

namespace {

// Single-precision 0.4 and 0.001, kept to all digits: the frame counts depend on them.
constexpr double CLOCK_TEMPO_FACTOR = 0.4000000059604645;
constexpr double CLOCK_MS_FACTOR = 0.0010000000474974513;
// Mended: tempos above this (only from a file's tempo word) are computed as this, so a tick lasts at
// least 110 frames and one block runs at most nine ticks; 32767 would give ticks of 3 frames.
constexpr int32_t CLOCK_TEMPO_LIMIT = 1000;

// Our choice: a restart position outside the order list restarts at order 0.
int32_t restartOrder(const Song* song)
{
    int32_t restart = song->restartPosition;
    if (restart < 0 || restart >= song->songLength || restart >= SONG_MAX_ORDERS)
        return 0;
    return restart;
}

}  // namespace

const Pattern* currentPattern(const Song* song)
{
    // The loader covers every used order entry; the guard keeps malformed positions harmless.
    if (song->order < 0 || song->order >= SONG_MAX_ORDERS || !song->patterns)
        return nullptr;
    int32_t index = song->orderTable[song->order];
    if (index >= song->patternCount)
        return nullptr;
    return &song->patterns[index];
}

const Cell* currentRowCells(const Song* song)
{
    const Pattern* pattern = currentPattern(song);
    if (!pattern || !pattern->cells || song->channelCount <= 0)
        return nullptr;
    // A row the pattern does not have (only reachable through malformed jumps) plays nothing.
    if (song->row < 0 || song->row >= pattern->rows)
        return nullptr;
    return pattern->cells + static_cast<size_t>(song->row) * static_cast<size_t>(song->channelCount);
}

int32_t sequencerChannelCount(const Song* song)
{
    int32_t n = song->channelCount;
    if (n < 0)
        return 0;
    return n > CHANNEL_TABLE_SIZE ? CHANNEL_TABLE_SIZE : n;
}

void resetSongState(Song* song)
{
    song->globalVolume = song->defaultGlobalVolume;
    song->nextOrder = -1;
    song->nextRow = -1;
    song->speed = song->defaultSpeed;
    song->row = 0;
    song->order = 0;
    song->tickSamplesLeft = 0;
    song->tick = 0;
    song->patternDelayTicks = 0;
    setBpm(song, song->defaultBpm);
    int32_t channels = sequencerChannelCount(song);
    for (int32_t n = 0; n < channels; n++) {
        channelTable[n] = Channel{};
        channelTable[n].voice = &voiceTable[n];
    }
    // Mended: the record that stands in for a missing sample is shared by every song of the
    // process, and a set-finetune effect on a missing sample writes into it; a song that starts
    // finds it as loaded, so that one song cannot change how a later one plays.
    dummySample = Sample{};
}

void setBpm(Song* song, int32_t bpm)
{
    song->bpm = bpm;
    // Our choice: a tempo of 0 or below is computed as 1, and a tick is at least one frame.
    int32_t tempo = bpm < 1 ? 1 : bpm > CLOCK_TEMPO_LIMIT ? CLOCK_TEMPO_LIMIT : bpm;
    double frames = ((1000.0 / (static_cast<double>(tempo) * CLOCK_TEMPO_FACTOR)) * mixRate) * CLOCK_MS_FACTOR;
    int32_t samples = static_cast<int32_t>(std::nearbyint(frames));
    song->samplesPerTick = samples < 1 ? 1 : samples;
}

void xmTick(Song* song)
{
    if (song->tick != 0) {
        if (!sequencerTimingOnly)
            processTick(song);
    } else {
        if (song->nextOrder >= 0)
            song->order = song->nextOrder;
        if (song->nextRow >= 0)
            song->row = song->nextRow;
        // Our choice: an order outside the order table restarts at order 0.
        if (song->order >= SONG_MAX_ORDERS)
            song->order = 0;
        // Our choice: a row the pattern does not have (a break past a shorter pattern) is row 0.
        const Pattern* pattern = currentPattern(song);
        int32_t rows = pattern ? pattern->rows : 0;
        if (song->row < 0 || song->row >= rows)
            song->row = 0;

        processRow(song);

        if (song->nextRow == -1) {
            song->nextRow = song->row + 1;
            // A missing pattern or one without rows counts as empty: the song moves on at once.
            if (song->nextRow >= rows) {
                song->nextOrder = song->order + 1;
                if (song->nextOrder >= song->songLength)
                    song->nextOrder = restartOrder(song);
                song->nextRow = 0;
            }
        }
    }
    song->tick = song->tick + 1;
    if (song->tick >= song->speed + song->patternDelayTicks) {
        song->patternDelayTicks = 0;
        song->tick = 0;
    }
}

void resetChannelInstrument(Channel* channel, const Sample* sample)
{
    channel->volume = sample->defaultVolume;
    channel->pan = static_cast<int32_t>(sample->defaultPan);
    resetEnvelope(&channel->volEnv, 64);
    resetEnvelope(&channel->panEnv, 32);
    channel->keyOff = 0;
    channel->fadeoutVolume = 65536;
    channel->autoVibratoPos = 0;
    channel->autoVibratoSweepPos = 0;
    if ((channel->waveControl & 0x0F) < 4)
        channel->vibratoPos = 0;
    if ((channel->waveControl & 0xF0) < 64)
        channel->tremoloPos = 0;
    channel->updateFlags |= UPDATE_VOLUME | UPDATE_PAN;
    channel->tremorCounter = 0;
}
