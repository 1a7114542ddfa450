#pragma once
// The output driver: one player at a time played on the audio device from a looping buffer of
// blocks, refilled by a thread of its own. Its files, bottom up: the blocks and what each holds
// (output_blocks.cpp), the requests the output thread takes up (output_requests.cpp), the device
// and its thread (output_device.cpp). The public calls on it are device_api.cpp's.
#include <atomic>
#include <cstdint>

#include "mixer/voice.h"
#include "playback/player_object.h"
#include "platform/platform.h"

// The device format: 16-bit stereo frames, refilled in blocks of 20 ms rounded up to 4 frames.
constexpr int32_t OUTPUT_FRAME_BYTES = 4;
constexpr int32_t OUTPUT_BLOCK_MS = 20;
constexpr int32_t outputBlockFramesFor(int32_t rate) { return (rate * OUTPUT_BLOCK_MS / 1000 + 3) & ~3; }
static_assert(OUTPUT_FRAME_BYTES == QUILLMERE_FRAME_BYTES && OUTPUT_FRAME_BYTES == PLATFORM_WAVE_FRAME_BYTES &&
                  QUILLMERE_MIX_RATE == MIX_RATE,
              "the public header states the output format");
static_assert(outputBlockFramesFor(MIX_RATE) == QUILLMERE_BLOCK_FRAMES && PLAYER_BLOCK_FRAMES == QUILLMERE_BLOCK_FRAMES,
              "the device plays a player's blocks");
// The buffer holds two seconds of blocks.
constexpr int32_t OUTPUT_BLOCK_COUNT = 2 * 1000 / OUTPUT_BLOCK_MS;
constexpr int32_t OUTPUT_BUFFER_FRAMES = OUTPUT_BLOCK_COUNT * PLAYER_BLOCK_FRAMES;

// How the output thread keeps the device fed: the public device modes.
enum OutputMode : int32_t { OUTPUT_QUICK = QUILLMERE_DEVICE_QUICK, OUTPUT_FRUGAL = QUILLMERE_DEVICE_FRUGAL };

// A refill after a request starts this many blocks after the one playing: the device (ALSA with
// its latency) may already hold the blocks before it.
constexpr int32_t SEEK_MARGIN_BLOCKS = 4;
// Frugal playback lets the device hold this much, so that the device wakes the process a few
// dozen times a second instead of a few hundred. Its requests start twice that far ahead and two
// blocks more: while a stream starts, the delay a sound server reports reaches twice the latency
// asked (14,090 frames for 160 ms here, 8,710 for 100 ms). A key is heard about 0.4 s later; 100
// ms would halve that at about 0.7 ms more CPU a second (the sound server's plug-in wakes 80 times
// a second instead of 53).
constexpr int32_t LISTENER_LATENCY_MS = 160;
constexpr int32_t LISTENER_MARGIN_BLOCKS = 2 * LISTENER_LATENCY_MS / OUTPUT_BLOCK_MS + 2;
// ... and its output thread refills after this many blocks have been heard, not after each one.
constexpr int32_t LISTENER_WAIT_BLOCKS = 4;
static_assert(LISTENER_MARGIN_BLOCKS <= OUTPUT_BLOCK_COUNT / 2, "a request's refill lies within the buffer");

// What each block holds, as it stood at the block's end. Read by the caller's thread while the
// output thread writes other entries.
struct TimingEntry {
    std::atomic<uint8_t> order;
    std::atomic<uint8_t> pattern;
    std::atomic<uint8_t> row;
    std::atomic<uint8_t> speed;
    std::atomic<int16_t> tempo;
    std::atomic<int16_t> subsong;
    std::atomic<uint32_t> muted;
    std::atomic<uint8_t> levels[QUILLMERE_STATUS_CHANNELS];   // per channel: its loudest voice, 0..255
    std::atomic<int64_t> songFrame;   // where in its subsong the block starts (it moves with a seek)
};

// Everything the driver owns while a player plays on the device; all zero (player null) otherwise.
struct OutputState {
    quillmere_player* player;   // the caller's, lent to the output thread until the stop
    int32_t marginBlocks;       // SEEK_MARGIN_BLOCKS, or LISTENER_MARGIN_BLOCKS when frugal
    bool waits;                 // frugal: the thread sleeps until the device needs sound
    std::atomic<int32_t> fillIndex;
    std::atomic<int32_t> audibleIndex;
    TimingEntry* timingTable;
    int16_t* outputBuffer;
    PlayState* snapshots;       // the play state at the start of each block; null: requests are not taken up
    PlatformWave* waveDevice;
    PlatformThread* playThread;
};

// What the caller's thread asks of the output thread and sees of it, beside the driver's state.
struct OutputControl {
    std::atomic<int64_t> endFrame;     // -1: the end has not been mixed
    std::atomic<int64_t> heardFrames;
    std::atomic<int64_t> mixedBlocks;  // blocks mixed since playback started
    std::atomic<uint8_t> pauseRequest;
    std::atomic<uint8_t> paused;
    std::atomic<int32_t> jumpOrder;    // -1: no jump asked for
    std::atomic<uint32_t> muteRequest;
    std::atomic<int64_t> seekFrame;    // -1: no seek asked for
    std::atomic<int32_t> subsong;      // the subsong asked for: a seek goes there
};

extern OutputState driver;
extern OutputControl control;

// Hand-over between the caller's thread and the output thread, without locks.
extern std::atomic<uint8_t> threadStopRequest;
extern std::atomic<uint8_t> threadMixing;
extern std::atomic<uint8_t> threadEnded;

// ---- The blocks (output_blocks.cpp).
// The buffer, the timing table and the snapshots for driver.player; false (and none kept) when
// memory runs out (the snapshots alone may be missing: playback then takes up no requests).
bool outputAllocateBlocks();
void outputReleaseBlocks();
// Makes block driver.fillIndex from the player and moves the index on.
void fillBlock();
// Makes the blocks from `first` up to the one before `until` again.
void refillBlocks(int32_t first, int32_t until);

// ---- The requests (output_requests.cpp).
// Takes up what the caller's thread asked for, on the output thread, with the device at `playing`.
void takeRequests(int32_t playing);

// ---- The device and its thread (output_device.cpp).
// Stops whatever plays, then plays `player` on the device from the start of the block it stands
// in, in `mode`: the first two seconds mixed on the caller's thread, then the output thread
// refills. False, with nothing playing, when the device cannot be opened or memory runs out.
bool outputStart(quillmere_player* player, OutputMode mode);
// Stops the device and its thread and hands the player back, standing after the last block it
// mixed; nothing happens when nothing plays.
void outputStop();
uint32_t outputThread();
// Times the device went round the whole loop between two polls of the output thread, so that it
// played blocks that were never refilled (since the program started).
uint32_t outputLostLaps();
// What the device in use has been through (recoveries, lost); all zero without one.
PlatformWaveStatus outputDeviceStatus();

// ---- Read-only views, for the public calls and for tests.
// The player on the device; null when nothing plays.
const quillmere_player* outputPlayer();
int32_t outputFillIndex();
int32_t outputAudibleIndex();
// Blocks mixed since playback started (refills after a request included).
int64_t outputMixedBlocks();
// Block `block` of the 16-bit buffer (PLAYER_BLOCK_FRAMES stereo frames); null without buffers.
const int16_t* outputBlockSamples(int32_t block);
// The timing-table order of block `block`; -1 without a table or for a block out of range.
int32_t outputTimingOrder(int32_t block);
