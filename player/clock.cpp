/*
 * Restarts the play state at a song's beginning and then advances it one tick at a time.
 * resetSongState must run before the first xmTick. xmTick enters, processes and chooses a row on
 * tick 0, runs effects on the later ticks, and wraps the tick counter at the speed plus any
 * pattern delay.
 */
#include <cmath>
#include <cstring>

#include "mixer/voice.h"
#include "player/channel.h"
#include "player/clock.h"
#include "player/envelope.h"
#include "player/position.h"
#include "player/sequencer.h"

void resetSongState(const Song* song, const Behaviour& behaviour, PlayState* state)
{
    state->globalVolume = song->defaultGlobalVolume;
    state->globalVolumeSlideMemory = 0;
    // -1 in both means no jump is pending; startAtOrder sets them.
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
    state->behaviour = behaviourForSong(behaviour, song);   // before the tempo: the tick's frames depend on it
    state->linearPeriods = song->linearPeriods;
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
        // Samples past INSTRUMENT_MAX_SAMPLES are skipped even when sampleCount is larger, and
        // null slots are passed over.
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
        // With timingOnly the non-zero ticks do no work; rows are still entered, processed and
        // chosen.
        if (!state->timingOnly)
            processTick(song, state);
    } else {
        const int32_t rows = enterNextRow(song, state);
        processRow(song, state);
        chooseNextRow(song, state, rows);
    }
    state->ticks++;
    state->tick = state->tick + 1;
    // Speed 6 with a pattern delay of 12 ticks runs ticks 0 to 17 on the row, then the delay is
    // cleared.
    if (state->tick >= state->speed + state->patternDelayTicks) {
        state->patternDelayTicks = 0;
        state->tick = 0;
    }
}
