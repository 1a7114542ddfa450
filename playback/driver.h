#pragma once
// The output driver's own records, shared by the files of the driver: the device and its thread
// (output.cpp) and what a module player asks of them while a song plays (control.cpp).
#include <atomic>
#include <cstdint>

#include "playback/output.h"
#include "playback/player_object.h"
#include "platform/platform.h"

// Everything the driver owns, in one place. The mode says who owns it: nobody, playback on the
// device with its thread, or the offline render.
struct OutputState {
    OutputMode mode;
    int32_t blockFrames;
    int32_t bufferFrames;
    int32_t blockCount;
    int32_t marginBlocks;     // SEEK_MARGIN_BLOCKS, or LISTENER_MARGIN_BLOCKS for a listener's player
    Song* currentSong;
    quillmere_player* player;   // plays currentSong; the driver's own
    std::atomic<int32_t> fillIndex;
    std::atomic<int32_t> audibleIndex;
    TimingEntry* timingTable;
    int16_t* outputBuffer;
    void* mixBufferBlock;     // as allocated
    float* mixBuffer;         // its first 16-byte-aligned address
    PlatformWave* waveDevice;
    PlatformThread* playThread;
};

// A refill after a request starts this many blocks after the one playing: the device (ALSA with
// its latency) may already hold the blocks before it.
constexpr int32_t SEEK_MARGIN_BLOCKS = 4;
// A listener's player (outputSetWaitForDevice) lets the device hold this much, so that the device
// wakes the process a few dozen times a second instead of a few hundred. Its requests start twice
// that far ahead and two blocks more: while a stream starts, the delay a sound server reports
// reaches twice the latency asked (14,090 frames for 160 ms here, 8,710 for 100 ms). A key is
// heard about 0.4 s later; 100 ms would halve that at about 0.7 ms more CPU a second (the sound
// server's plug-in wakes 80 times a second instead of 53).
constexpr int32_t LISTENER_LATENCY_MS = 160;
constexpr int32_t LISTENER_MARGIN_BLOCKS = 2 * LISTENER_LATENCY_MS / OUTPUT_BLOCK_MS + 2;
// ... and its output thread refills after this many blocks have been heard, not after each one.
constexpr int32_t LISTENER_WAIT_BLOCKS = 4;

// What a module player asks for and sees, beside the driver's state: kept by the output thread,
// asked for by the main thread through the atomics.
struct PlayerControl {
    PlayState* snapshots;              // the play state at the start of each block while a device plays
    std::atomic<int64_t> endFrame;     // -1: the end has not been mixed
    std::atomic<int64_t> heardFrames;
    std::atomic<int64_t> mixedBlocks;  // blocks mixed since playback or the render started
    std::atomic<uint8_t> pauseRequest;
    std::atomic<uint8_t> paused;
    std::atomic<int32_t> jumpOrder;    // -1: no jump asked for
    std::atomic<int32_t> jumpSpeed;
    std::atomic<int32_t> jumpTempo;
    std::atomic<int32_t> jumpGlobalVolume;
    std::atomic<uint32_t> muteRequest;
    std::atomic<int64_t> seekFrame;    // -1: no seek asked for
    std::atomic<int32_t> seekFirstOrder;
};

extern OutputState driver;
extern PlayerControl control;

// Takes up what the main thread asked for, on the output thread, with the device at `playing`.
void takeRequests(int32_t playing);
