#pragma once
#include <cstdint>

#include "mixer/voice.h"
#include "player/behaviour.h"
#include "player/channel.h"
#include "player/voice_pool.h"
#include "song/song.h"

// Everything that changes while a song plays, in one record: the clock, the channels, the mixed
// voices, what set-finetune effects changed, the mute mask and the ramp. The song itself never
// changes, so any number of play states may play one song, each on its own thread. A copy of the
// record is a snapshot of the whole engine (it holds no pointer into itself).

// The rows an XM pattern may have: row numbers run 0..PATTERN_ROW_LIMIT-1.
constexpr int32_t PATTERN_ROW_LIMIT = 256;

// The rows played so far, by order and row, for the end of a song.
struct PlayedRows {
    uint8_t bits[SONG_MAX_ORDERS][PATTERN_ROW_LIMIT / 8];
    int32_t rows;    // rows entered so far, repeats by pattern loops included
    int64_t ticks;   // ticks run so far
};

struct PlayState {
    // Which replayer's way the song plays: decided by resetSongState, the one call that starts a
    // play state.
    Behaviour behaviour;

    // The song clock.
    int32_t tickSamplesLeft;
    int32_t samplesPerTick;
    int32_t globalVolume;
    uint8_t globalVolumeSlideMemory;
    int32_t tick;
    int32_t speed;
    int32_t bpm;
    int32_t row;
    int32_t order;
    int32_t patternDelayTicks;
    int32_t nextRow;
    int32_t nextOrder;
    int32_t carriedRow;    // where the next pattern starts when this one ends (loopRowCarriesOver)
    int64_t ticks;         // ticks run since the start

    Channel channels[CHANNEL_TABLE_SIZE];
    Voice voices[VOICE_MIX_COUNT];   // the pool's voices: see player/voice_pool.h
    VoicePool voicePool;
    MixRamp ramp;
    // Bit n set: channel n is muted, its voice gets volume 0 at every hand-off.
    uint32_t muteMask;
    // True: the sequencer keeps only the song's timing. The ticks after a row's first run no effects
    // and channels hand nothing to their voices: neither steers where the song goes or how long a tick
    // lasts (jumps, breaks, loops, delays and tempo all act on a row's first tick). Only the duration
    // scan sets it, for speed.
    bool timingOnly;
    // Each sample's finetune by its id: as loaded, until a set-finetune effect changes it for every
    // channel that plays the sample later.
    int8_t finetunes[SONG_MAX_SAMPLES + 1];
    // The song's period scale, kept here for the effects that round a period to its semitones.
    bool linearPeriods;

    // Where the song has played through once (see player/duration.h).
    PlayedRows playedRows;
    int64_t mixedFrames;   // frames mixed so far
    int64_t endFrame;      // -1 until the end has been mixed
    int32_t repeatsLeft;   // passes still to play after the current one ends; -1: for ever
};

// The voice channel `channel` hands its sound to; null for a channel without one.
inline Voice* channelVoice(PlayState* state, const Channel* channel)
{
    return channel->voice >= 0 && channel->voice < VOICE_MIX_COUNT ? &state->voices[channel->voice] : nullptr;
}

// Whether voice `voice` plays for channel `channel`: its current note or an old one ramping out.
inline bool voicePlaysFor(const PlayState* state, int32_t voice, int32_t channel)
{
    return voice >= 0 && voice < VOICE_MIX_COUNT && channel >= 0 && state->voicePool.owner[voice] == channel;
}

// The finetune that notes of `sample` play with now.
inline int8_t sampleFinetune(const PlayState* state, const Sample* sample)
{
    return sample->id <= SONG_MAX_SAMPLES ? state->finetunes[sample->id] : sample->finetune;
}
