#pragma once
#include <atomic>
#include <cstdint>

#include "song/song.h"

extern const int32_t mixRate;
extern const int32_t bufferMs;

// What each block holds, as it stood at the block's end. Read by the main thread while the
// output thread writes other entries.
struct TimingEntry {
    std::atomic<uint8_t> order;
    std::atomic<uint8_t> pattern;
    std::atomic<uint8_t> row;
    std::atomic<uint8_t> speed;
    std::atomic<int16_t> tempo;
    std::atomic<uint8_t> levels[32];   // per channel: the loudest of its voices, 0..255
};

// Hand-over between the caller's thread and the output thread, without locks.
extern std::atomic<uint8_t> threadStopRequest;
extern std::atomic<uint8_t> threadMixing;
extern std::atomic<uint8_t> threadEnded;

bool songPlay(Song* song);
bool songStop(Song* song);
int32_t songGetOrder(Song* song);
void fillBlock();
uint32_t outputThread();
void clipToOutput(int16_t* dst, const float* src, int32_t frames);

// The set-up that songPlay does before it opens the device: geometry, voice table, song clock,
// currentSong and the timing table. Shared with the offline render.
void prepareOutput(Song* song);
// The 16-bit output buffer and the aligned float mix buffer. Shared with the offline render.
void allocateOutputBuffers();

// ---- What a module player asks of playback, beyond play and stop. The requests are taken up by
// the output thread before its next refill; the blocks mixed but not heard yet (but those the
// device is about to play) are mixed again, so a change is heard within about a tenth of a second.

// What is being heard, read from the timing table.
struct SongStatus {
    int32_t order, pattern, row, speed, tempo;
    int64_t heardFrames;   // frames the device has played since songPlay
    int64_t endFrame;      // the frame, counted as heardFrames, where the song ended; -1: not yet mixed
    bool paused;
    uint8_t levels[32];
};
// False (status untouched) when nothing plays.
bool songGetStatus(Song* song, SongStatus* status);
// Pauses or resumes the device; false when nothing plays.
bool songSetPaused(Song* song, bool paused);
// Goes to the start of `order` with the given speed, tempo and global volume (the values the song
// has when it first reaches that order; any value below 0 keeps the one in force). The channels are
// reset as at the song's start, sounding notes fade out, and the rows of that order and the later
// ones count as unplayed for the end of the song. False when nothing plays or the order is outside
// the song.
bool songJumpTo(Song* song, int32_t order, int32_t speed, int32_t tempo, int32_t globalVolume);
// Bit n set: channel n + 1 is silent (its voices get volume 0); nothing else changes. False when
// nothing plays.
bool songSetMutedChannels(Song* song, uint32_t mask);

// Read-only views of the output state, for the offline render and for tests.
int32_t outputBlockFrames();
int32_t outputBufferFrames();
int32_t outputBlockCount();
int32_t outputFillIndex();
int32_t outputAudibleIndex();
Song* outputCurrentSong();
bool outputDeviceOpen();
// Block `block` of the 16-bit buffer (blockFrames stereo frames); null without buffers.
const int16_t* outputBlockSamples(int32_t block);
// The timing-table order of block `block`; -1 without a table or for a block out of range.
int32_t outputTimingOrder(int32_t block);
