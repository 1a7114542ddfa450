#pragma once
#include <cstddef>
#include <cstdint>

#include "quillmere/quillmere.h"
#include "song/cell.h"

// In-memory records of one loaded XM song. All records are allocated zero-filled.

enum : uint8_t { LOOP_OFF = 1, LOOP_FORWARD = 2, LOOP_PINGPONG = 4 };

// Highest values the model relies on; the loader keeps every song within them.
constexpr int SONG_MAX_CHANNELS = 32;
constexpr int SONG_MAX_ORDERS = 256;
constexpr int INSTRUMENT_MAX_SAMPLES = 16;
constexpr int INSTRUMENT_KEYMAP_SIZE = 96;
constexpr int ENVELOPE_STORED_POINTS = 20;
constexpr int ENVELOPE_FILE_POINTS = 12;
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

struct Sample {
    int16_t* data;         // length + SAMPLE_DATA_SLACK frames; null when length is 0
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopLength;
    uint8_t defaultVolume;
    int8_t finetune;
    uint32_t defaultPan;
    uint8_t bits;
    uint8_t loopMode;
    int8_t relativeNote;
    uint16_t id;           // 1..song's sampleCount; 0 for the stand-in (the play state keys finetunes by it)
    char name[SONG_NAME_BYTES + 1];
};

// One envelope of an instrument, as the file gives it (points beyond the count are unused).
struct Envelope {
    EnvPoint points[ENVELOPE_STORED_POINTS];
    uint8_t pointCount;
    uint8_t sustain;       // point indices
    uint8_t loopStart;
    uint8_t loopEnd;
    uint8_t flags;         // ENVELOPE_ON, ENVELOPE_SUSTAIN, ENVELOPE_LOOP
};

struct Instrument {
    int32_t sampleCount;
    const Sample* samples[INSTRUMENT_MAX_SAMPLES];
    uint8_t keymap[INSTRUMENT_KEYMAP_SIZE];
    Envelope volumeEnvelope;
    Envelope panEnvelope;
    uint8_t vibratoType;
    uint8_t vibratoSweep;
    uint8_t vibratoDepth;
    uint8_t vibratoRate;
    uint16_t fadeout;      // the file's value doubled, modulo 65536
    char name[SONG_NAME_BYTES + 1];   // trackers' authors write their messages in these
};

enum : uint8_t { ENVELOPE_ON = 1, ENVELOPE_SUSTAIN = 2, ENVELOPE_LOOP = 4 };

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
    uint16_t flags;        // bit 0: linear frequency table
    int16_t defaultSpeed;
    int16_t defaultBpm;
    uint8_t orderTable[SONG_MAX_ORDERS];
    uint8_t defaultGlobalVolume;
    int32_t sampleCount;   // samples with an id: 1..sampleCount
    SampleLoadCallback sampleLoadCallback;
    char title[SONG_TITLE_BYTES + 1];
    char tracker[SONG_TITLE_BYTES + 1];
    uint16_t version;      // the format version the file states
    uint16_t fileInstrumentCount;   // as the file states them, before any bound
    uint16_t filePatternCount;
    uint16_t fileSongLength;
    int16_t namedInstrumentCount;   // instruments whose name the file held in full
    int32_t truncatedAt;   // where the file's bytes ran out while loading; -1 when it held all
    // The format the loader read ("XM") and the behaviour set (BehaviourSet's number) its files
    // play by unless the host asks for another.
    const char* formatName;
    int32_t defaultBehaviourSet;
};

constexpr uint16_t SONG_FLAG_LINEAR = 1;

// Bytes of data a sample of `length` frames owns, slack included.
constexpr size_t sampleDataBytes(uint32_t length) { return (size_t(length) + SAMPLE_DATA_SLACK) * sizeof(int16_t); }

// Writes the loop-continuation frame after the loop end (the loop start again, or for ping-pong the
// last frame again), so that interpolation at the loop end reads the frame that plays next.
void finishSampleLoop(Sample* sample);

// Stand-ins for a missing instrument or sample, shared by every song; never written or released.
extern const Sample dummySample;
extern const Instrument dummyInstrument;

// The instrument and sample that a channel's 0-based instrument index and 0-based note select.
// Notes beyond the keymap (only from malformed cells) select the dummy sample.
struct InstrumentLookup {
    const Instrument* instrument;
    const Sample* sample;
};
InstrumentLookup lookupInstrument(const Song* song, int32_t instrumentIndex, int32_t note);

// Releases the song's patterns, instruments, samples and the record itself. It knows nothing of
// playback: songFree stops a playing song first, then calls this. Null does nothing.
void releaseSong(Song* song);
