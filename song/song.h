#pragma once
#include <cstddef>
#include <cstdint>

#include "song/cell.h"

// In-memory records of one loaded module, in no one format's numbers: a format's loader
// (song/xm/ for XM) turns its file into them. The records are sized for what MOD, S3M, XM and IT
// bring; fields a format has no use for stay at their zero or stated "off" values. All records are
// allocated zero-filled.

// Called once per sample as it is loaded, with its decoded data (may be null): the public header's
// sample-load callback has the same shape.
using SongSampleLoadFn = void (*)(void* buffer, int32_t byteCount, int32_t bits, int32_t instrumentIndex,
                                  int32_t sampleIndex);

// Behaviour sets by number, as the player numbers them (player/behaviour.cpp holds the two alike).
enum : int32_t { SONG_BEHAVIOUR_EXACT = 0, SONG_BEHAVIOUR_FT2 = 1 };

// How a sample loop plays (Sample::loopMode and sustainLoopMode).
enum : uint8_t { LOOP_OFF = 1, LOOP_FORWARD = 2, LOOP_PINGPONG = 4 };

// Highest values the model relies on; the loader keeps every song within them.
constexpr int SONG_MAX_CHANNELS = 32;
constexpr int SONG_MAX_ORDERS = 256;
constexpr int INSTRUMENT_MAX_SAMPLES = 16;
constexpr int INSTRUMENT_KEYMAP_SIZE = 120;   // ten octaves of notes from C-0 (IT's keyboard)
constexpr uint8_t KEYMAP_NO_SAMPLE = 0xFF;    // a key that plays no sample: the stand-in sounds
constexpr int ENVELOPE_MAX_POINTS = 25;       // IT's; XM has 12
// Names as the file gives them: trailing blanks and everything from the first 0 byte cut off.
constexpr int SONG_NAME_BYTES = 22;
constexpr int SONG_TITLE_BYTES = 20;
constexpr int SONG_MAX_SAMPLES = 128 * INSTRUMENT_MAX_SAMPLES;   // a cell names at most 128 instruments

struct Pattern {
    int32_t rows;
    Cell* cells;           // rows x channelCount, row by row
};

struct EnvPoint {
    uint16_t tick;
    uint16_t value;
};

// Every sample's data holds this many readable frames after its length, so interpolation may read
// past the last frame; the first of them continues the loop.
constexpr int32_t SAMPLE_DATA_SLACK = 8;

// Waveforms of the vibrato an instrument or sample adds by itself (AutoVibrato::waveform); any
// other value adds nothing.
enum : uint8_t {
    AUTO_VIBRATO_SINE,
    AUTO_VIBRATO_SQUARE,      // up for the first half of the cycle
    AUTO_VIBRATO_RAMP_DOWN,
    AUTO_VIBRATO_RAMP_UP,
    AUTO_VIBRATO_NONE,
};

// A vibrato that runs on every note by itself, from the note's start.
struct AutoVibrato {
    uint8_t waveform;      // AUTO_VIBRATO_...
    uint8_t sweep;         // ticks until the full depth; 0: at once
    uint8_t depth;         // 64: the waveform's value in period units
    uint8_t rate;          // position step a tick, 256 to the cycle
};

struct Sample {
    int16_t* data;         // length + SAMPLE_DATA_SLACK frames; null when length is 0
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopLength;
    uint8_t defaultVolume; // 0..64
    int8_t finetune;       // 1/128 semitones
    uint32_t defaultPan;   // 0 hard left .. 255 hard right
    uint8_t bits;          // 16 once loaded: 8-bit data is widened
    uint8_t loopMode;
    int8_t relativeNote;   // semitones added to every note the sample plays
    uint16_t id;           // 1..song's sampleCount; 0 for the stand-in (the play state keys finetunes by it)
    char name[SONG_NAME_BYTES + 1];
    // Striking the sample sets the channel's pan to defaultPan; off, the channel keeps its pan (MOD,
    // S3M, and IT samples without a pan of their own). XM: always on.
    bool defaultPanOn;
    // A loop that plays while the key is held, before the ordinary loop takes over at the release
    // (IT). XM: LOOP_OFF, and the player does not read it yet.
    uint32_t sustainLoopStart;
    uint32_t sustainLoopLength;
    uint8_t sustainLoopMode;
    // The sample's own vibrato (IT). XM gives the instrument one instead (Instrument::vibrato, which
    // the player reads); here it stays AUTO_VIBRATO_SINE at depth 0, which adds nothing.
    AutoVibrato vibrato;
};

// One envelope of an instrument: points joined by straight lines, walked a tick at a time (points
// beyond the count are unused). Values: volume 0..64; pan, pitch and filter 0..64 around 32.
struct Envelope {
    EnvPoint points[ENVELOPE_MAX_POINTS];
    uint8_t pointCount;
    uint8_t flags;         // ENVELOPE_ON, ENVELOPE_SUSTAIN, ENVELOPE_LOOP
    // Point indices, end included. At the loop's end the envelope goes back to its start; while the
    // key is held the sustain loop does so first. A sustain loop of one point holds the envelope
    // there (XM's sustain point).
    uint8_t loopStart;
    uint8_t loopEnd;
    uint8_t sustainStart;
    uint8_t sustainEnd;
};

enum : uint8_t { ENVELOPE_ON = 1, ENVELOPE_SUSTAIN = 2, ENVELOPE_LOOP = 4 };

struct Instrument {
    int32_t sampleCount;
    const Sample* samples[INSTRUMENT_MAX_SAMPLES];
    // The slot in `samples` that each note (0 = C-0) plays; KEYMAP_NO_SAMPLE or a slot past the
    // samples plays the stand-in. XM fills its 96 notes and gives the keys above none.
    uint8_t keymap[INSTRUMENT_KEYMAP_SIZE];
    Envelope volumeEnvelope;
    Envelope panEnvelope;
    // IT's pitch and filter envelopes: off for every format read yet, and not played yet.
    Envelope pitchEnvelope;
    Envelope filterEnvelope;
    AutoVibrato vibrato;
    uint16_t fadeout;      // subtracted from 65536 a tick after the key-off; XM's value doubled, modulo 65536
    char name[SONG_NAME_BYTES + 1];   // trackers' authors write their messages in these
};

// How a channel of the song starts, before any instrument or effect reaches it: what a note played
// without an instrument number keeps. Formats with fixed stereo channels (MOD) or set ones (S3M, IT)
// start their channels apart; XM's start hard left and silent.
struct ChannelStart {
    uint8_t pan;           // 0 hard left .. 255 hard right
    uint8_t volume;        // the note volume, 0..64 (not a channel's own volume factor, which no format here has yet)
};

// A loaded module. Nothing in it changes after loading: everything that changes while it plays
// lives in a play state (player/play_state.h), so any number of players may share one song.
struct Song {
    Pattern* patterns;
    Instrument* instruments;
    int16_t songLength;
    int16_t restartPosition;
    int16_t channelCount;
    int32_t usedPatternCount;
    int32_t patternCount;
    int16_t instrumentCount;
    bool linearPeriods;    // periods on the linear scale (768 to the octave); else Amiga periods
    int16_t defaultSpeed;
    int16_t defaultBpm;
    ChannelStart channelStarts[SONG_MAX_CHANNELS];
    uint8_t orderTable[SONG_MAX_ORDERS];
    uint8_t defaultGlobalVolume;
    int32_t sampleCount;   // samples with an id: 1..sampleCount
    SongSampleLoadFn sampleLoadCallback;
    char title[SONG_TITLE_BYTES + 1];
    char tracker[SONG_TITLE_BYTES + 1];
    uint16_t version;      // the format version the file states
    uint16_t fileInstrumentCount;   // as the file states them, before any bound
    uint16_t filePatternCount;
    uint16_t fileSongLength;
    int16_t namedInstrumentCount;   // instruments whose name the file held in full
    int32_t truncatedAt;   // where the file's bytes ran out while loading; -1 when it held all
    // The format the loader read ("XM") and the behaviour set its files play by unless the host
    // asks for another, from the format table (song/formats.h).
    const char* formatName;
    int32_t defaultBehaviourSet;
};

// Bytes of data a sample of `length` frames owns, slack included.
constexpr size_t sampleDataBytes(uint32_t length) { return (size_t(length) + SAMPLE_DATA_SLACK) * sizeof(int16_t); }

// Writes the loop-continuation frame after the loop end (the loop start again, or for ping-pong the
// last frame again), so that interpolation at the loop end reads the frame that plays next.
void finishSampleLoop(Sample* sample);

// Stand-ins for a missing instrument or sample, shared by every song; never written or released.
extern const Sample dummySample;
extern const Instrument dummyInstrument;

// The instrument and sample that a channel's 0-based instrument index and 0-based note select.
// Notes beyond the keymap and keys that name no sample select the dummy sample.
struct InstrumentLookup {
    const Instrument* instrument;
    const Sample* sample;
};
InstrumentLookup lookupInstrument(const Song* song, int32_t instrumentIndex, int32_t note);

// Releases the song's patterns, instruments, samples and the record itself. It knows nothing of
// playback: songFree stops a playing song first, then calls this. Null does nothing.
void releaseSong(Song* song);
