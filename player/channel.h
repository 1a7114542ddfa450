#pragma once
#include <cstdint>

#include "player/behaviour.h"
#include "song/song.h"

// What updateVoice must recompute for a channel's voice at the end of its tick.
enum : uint8_t {
    UPDATE_PITCH = 1,
    UPDATE_VOLUME = 2,
    UPDATE_PAN = 4,
    UPDATE_TRIGGER = 8,
    UPDATE_STOP = 16,      // the voice falls silent after this tick's trigger (FT2 set: offset past the end)
    UPDATE_RESTART = 32,
};

// Where a channel is in one envelope of its instrument. Values are 16.16 fixed point in frac;
// value is what the voice gets (volume 0..64, pan 0..64 around 32).
struct EnvelopeState {
    int32_t tick;
    int32_t point;         // the point being approached
    int32_t frac;
    int32_t value;
    int32_t step;          // added to frac each tick between points
    uint8_t stopped;       // the last point was reached
};

// The bits of Channel::tremorOn.
enum : uint8_t { TREMOR_SOUNDS = 1, TREMOR_MUTED = 2 };

struct Channel {
    uint8_t note;
    uint8_t updateFlags;
    int8_t voice;          // the play state's voice it plays on now; -1: none
    int32_t period;
    int32_t volume;
    int32_t pan;
    int32_t volumeDelta;
    int32_t periodDelta;
    EnvelopeState volEnv;
    EnvelopeState panEnv;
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
    // Kept by the FT2 behaviour set only.
    uint8_t retrigCounter;         // Rxy: ticks counted towards the next retrigger
    uint8_t tremorOn;              // tremor: bit 0 the phase sounds (tremorCounter counts it down);
                                   // bit 1 the note stays muted until a volume command
    uint8_t fineVolumeDownMemory;  // EBx, apart from EAx's
    int8_t portaDirection;         // tone portamento: -1 period falling, 1 period rising, 0 none yet
    int32_t vibratoOffset;         // the last vibrato tick's offset, held on a vibrato row's first tick
    int32_t autoVibratoAmplitude;  // the instrument vibrato's depth * 256 so far, swept
    uint8_t autoVibratoSwept;      // its sweep has reached the full depth
    int8_t finetune;               // the playing note's finetune (finetuneFt2)
    uint8_t glissando;             // E3x: a tone portamento plays whole semitones (semitoneGridFt2)
};

constexpr int CHANNEL_TABLE_SIZE = SONG_MAX_CHANNELS;   // one channel for every channel a song may have

struct PlayState;

// Clears the song's channels as at its start, each with the song's starting pan and volume and its
// first voice from the pool; the rest of the table gets none.
void resetChannels(PlayState* state, const Song* song);
// What a channel takes from an instrument struck again: the sample's volume and pan (when it has
// one), envelopes from their start, fadeout and instrument vibrato from zero.
void resetChannelInstrument(Channel* channel, const Sample* sample);
// The same, but with `keepKeyOff` only the sample's volume and pan come back: the key-off, its
// fade-out and the envelopes go on (FT2 set: an instrument number beside a key-off).
void resetChannelInstrumentKeepingKeyOff(Channel* channel, const Sample* sample, bool keepKeyOff);
// A key-off as the FT2 set plays it: the envelopes release, the fade-out runs, and without a volume
// envelope the channel's volume drops to 0 (an ordinary volume, which a later one brings back).
void keyOffFt2(Channel* channel, const Instrument* instrument, const Behaviour& behaviour);
