#pragma once
#include <cstdint>

#include "song/song.h"

struct Voice;

// What updateVoice must recompute for a channel's voice at the end of its tick.
enum : uint8_t {
    UPDATE_PITCH = 1,
    UPDATE_VOLUME = 2,
    UPDATE_PAN = 4,
    UPDATE_TRIGGER = 8,
    UPDATE_RESTART = 32,
};

struct Channel {
    uint8_t note;
    uint8_t updateFlags;
    Voice* voice;
    int32_t period;
    int32_t volume;
    int32_t pan;
    int32_t volumeDelta;
    int32_t periodDelta;
    int32_t volEnvTick;
    int32_t volEnvPoint;
    int32_t volEnvFrac;
    int32_t volEnvValue;
    int32_t volEnvStep;
    uint8_t volEnvStopped;
    int32_t panEnvTick;
    int32_t panEnvPoint;
    int32_t panEnvFrac;
    int32_t panEnvValue;
    int32_t panEnvStep;
    uint8_t panEnvStopped;
    int32_t fadeoutVolume;
    int32_t autoVibratoPos;
    int32_t autoVibratoSweepPos;
    uint8_t keyOff;
    uint8_t instrumentIndex;
    uint8_t realNote;
    int32_t notePeriod;
    uint8_t lastEffect;
    int32_t sampleOffsetMemory;
    uint8_t portaDownMemory;
    uint8_t portaUpMemory;
    uint8_t extraFinePortaDownMemory;
    uint8_t extraFinePortaUpMemory;
    uint8_t volumeSlideMemory;
    uint8_t panSlideMemory;
    uint8_t retrigVolumeMode;
    uint8_t retrigInterval;
    int32_t portaTarget;
    uint8_t portaSpeed;
    int8_t vibratoPos;
    uint8_t vibratoSpeed;
    uint8_t vibratoDepth;
    int8_t tremoloPos;
    uint8_t tremoloSpeed;
    uint8_t tremoloDepth;
    uint8_t tremorCounter;
    uint8_t tremorOnTicks;
    uint8_t tremorOffTicks;
    int32_t patternLoopRow;
    int32_t patternLoopCount;
    uint8_t waveControl;
    uint8_t fineVolumeSlideMemory;
    uint8_t finePortaUpMemory;
    uint8_t finePortaDownMemory;
};

constexpr int CHANNEL_TABLE_SIZE = 32;
extern Channel channelTable[CHANNEL_TABLE_SIZE];

// Bit n set: channel n is muted, its voice gets volume 0 at every hand-off. Set by playback only,
// between blocks; 0 for any render.
extern uint32_t channelMuteMask;
// False: channels hand nothing to their voices. Only the duration scan turns this off, since no
// voice state steers the song's timing and the pitch arithmetic is most of a tick's cost.
extern bool voiceHandOff;
// Sets the mask and brings every channel's current voice in line with it at once.
void applyChannelMute(uint32_t mask);

void resetSongState(Song* song);
void setBpm(Song* song, int32_t bpm);
void xmTick(Song* song);
void resetChannelInstrument(Channel* channel, const Sample* sample);
