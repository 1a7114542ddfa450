#include <cmath>
#include <cstring>

#include "mixer/voice.h"
#include "player/channel.h"
#include "player/clock.h"
#include "player/envelope.h"
#include "player/sequencer.h"

// Our choice: a restart position outside the order list restarts at order 0.
int32_t restartOrder(const Song* song)
{
    int32_t restart = song->restartPosition;
    if (restart < 0 || restart >= song->songLength || restart >= SONG_MAX_ORDERS)
        return 0;
    return restart;
}

// FT2 set: a row past its pattern's end (but still a row number a pattern may have) plays as an
// empty row; `rows` is the pattern's.
static bool rowPlaysEmpty(const PlayState* state, int32_t rows)
{
    return state->behaviour.rowPastEndPlaysEmpty && rows > 0 && state->row >= rows && state->row < PATTERN_ROW_LIMIT;
}

const Pattern* currentPattern(const Song* song, const PlayState* state)
{
    // The loader covers every used order entry; the guard keeps malformed positions harmless.
    if (state->order < 0 || state->order >= SONG_MAX_ORDERS || !song->patterns)
        return nullptr;
    int32_t index = song->orderTable[state->order];
    if (index >= song->patternCount)
        return nullptr;
    return &song->patterns[index];
}

const Cell* currentRowCells(const Song* song, const PlayState* state)
{
    const Pattern* pattern = currentPattern(song, state);
    if (!pattern || !pattern->cells || song->channelCount <= 0)
        return nullptr;
    // A row the pattern does not have plays nothing, or (FT2 set) as an empty row.
    if (state->row < 0 || state->row >= pattern->rows) {
        static const Cell emptyRow[CHANNEL_TABLE_SIZE] = {};
        return rowPlaysEmpty(state, pattern->rows) ? emptyRow : nullptr;
    }
    return pattern->cells + static_cast<size_t>(state->row) * static_cast<size_t>(song->channelCount);
}

int32_t sequencerChannelCount(const Song* song)
{
    int32_t n = song->channelCount;
    if (n < 0)
        return 0;
    return n > CHANNEL_TABLE_SIZE ? CHANNEL_TABLE_SIZE : n;
}

void resetSongState(const Song* song, PlayState* state)
{
    state->globalVolume = song->defaultGlobalVolume;
    state->globalVolumeSlideMemory = 0;
    state->nextOrder = -1;
    state->nextRow = -1;
    state->carriedRow = 0;
    state->speed = song->defaultSpeed;
    state->row = 0;
    state->order = 0;
    state->tickSamplesLeft = 0;
    state->tick = 0;
    state->patternDelayTicks = 0;
    state->ticks = 0;
    state->behaviour = behaviourExact();   // before the tempo: the tick's frames depend on it
    setBpm(state, song->defaultBpm);
    resetVoices(state->voices, VOICE_MIX_COUNT);
    resetChannels(state, song);
    state->ramp = mixRampFor(mixRate);
    state->muteMask = 0;
    state->timingOnly = false;
    // Each song starts with its samples' finetunes as loaded, whatever an earlier play changed.
    state->finetunes[0] = dummySample.finetune;
    for (int32_t i = 0; song->instruments != nullptr && i < song->instrumentCount; i++) {
        const Instrument& instrument = song->instruments[i];
        for (int32_t j = 0; j < instrument.sampleCount && j < INSTRUMENT_MAX_SAMPLES; j++) {
            const Sample* sample = instrument.samples[j];
            if (sample != nullptr && sample->id <= SONG_MAX_SAMPLES)
                state->finetunes[sample->id] = sample->finetune;
        }
    }
    std::memset(&state->playedRows, 0, sizeof state->playedRows);
    state->mixedFrames = 0;
    state->endFrame = -1;
    state->repeatsLeft = 0;
}

void xmTick(const Song* song, PlayState* state)
{
    if (state->tick != 0) {
        if (!state->timingOnly)
            processTick(song, state);
    } else {
        if (state->nextOrder >= 0)
            state->order = state->nextOrder;
        if (state->nextRow >= 0)
            state->row = state->nextRow;
        // Our choice: an order outside the order table restarts at order 0.
        if (state->order >= SONG_MAX_ORDERS)
            state->order = 0;
        // Our choice: a row the pattern does not have (a break past a shorter pattern) is row 0;
        // the FT2 set plays it as an empty row instead (its next row moves on to the next order).
        const Pattern* pattern = currentPattern(song, state);
        int32_t rows = pattern ? pattern->rows : 0;
        if ((state->row < 0 || state->row >= rows) && !rowPlaysEmpty(state, rows))
            state->row = 0;

        processRow(song, state);

        // A jump or a break uses up a row carried from a pattern loop.
        if (state->nextOrder >= 0)
            state->carriedRow = 0;
        if (state->nextRow == -1) {
            state->nextRow = state->row + 1;
            // A missing pattern or one without rows counts as empty: the song moves on at once.
            if (state->nextRow >= rows) {
                state->nextOrder = state->order + 1;
                if (state->nextOrder >= song->songLength)
                    state->nextOrder = restartOrder(song);
                state->nextRow = state->carriedRow;
                state->carriedRow = 0;
            }
        }
    }
    state->ticks++;
    state->tick = state->tick + 1;
    if (state->tick >= state->speed + state->patternDelayTicks) {
        state->patternDelayTicks = 0;
        state->tick = 0;
    }
}
