#pragma once
#include <atomic>
#include <cstdint>

#include "quillmere/quillmere.h"

#include "mixer/voice.h"
#include "player/play_state.h"
#include "platform/platform.h"
#include "song/song.h"

extern const int32_t bufferMs;

// The device format: 16-bit stereo frames, refilled in blocks of 20 ms rounded up to 4 frames.
constexpr int32_t OUTPUT_FRAME_BYTES = 4;
constexpr int32_t OUTPUT_BLOCK_MS = 20;
constexpr int32_t outputBlockFramesFor(int32_t rate) { return (rate * OUTPUT_BLOCK_MS / 1000 + 3) & ~3; }
static_assert(OUTPUT_FRAME_BYTES == QUILLMERE_FRAME_BYTES && OUTPUT_FRAME_BYTES == PLATFORM_WAVE_FRAME_BYTES &&
                  QUILLMERE_MIX_RATE == MIX_RATE,
              "the public header states the output format");
static_assert(outputBlockFramesFor(MIX_RATE) == QUILLMERE_BLOCK_FRAMES, "the public block length");

// What each block holds, as it stood at the block's end. Read by the main thread while the
// output thread writes other entries.
struct TimingEntry {
    std::atomic<uint8_t> order;
    std::atomic<uint8_t> pattern;
    std::atomic<uint8_t> row;
    std::atomic<uint8_t> speed;
    std::atomic<int16_t> tempo;
    std::atomic<uint8_t> levels[QUILLMERE_STATUS_CHANNELS];   // per channel: its loudest voice, 0..255
    std::atomic<int64_t> songFrame;   // where in the song the block starts (it moves with a seek)
};

// Hand-over between the caller's thread and the output thread, without locks.
extern std::atomic<uint8_t> threadStopRequest;
extern std::atomic<uint8_t> threadMixing;
extern std::atomic<uint8_t> threadEnded;

bool songPlay(Song* song);
// For playback started after the call: true, the output thread sleeps until the device needs the
// next block (or a block's time, to take requests while paused); false (the default), it looks
// every 5 ms. Either way the same blocks are mixed and the timing table follows what is heard.
void outputSetWaitForDevice(bool wait);
// songPlay with the song played by the behaviour set `compat` (BehaviourSet); songPlay plays by the
// exact set.
bool songPlayWith(Song* song, int32_t compat);
bool songStop(Song* song);
int32_t songGetOrder(Song* song);
void fillBlock();
uint32_t outputThread();
void clipToOutput(int16_t* dst, const float* src, int32_t frames);

// Who owns the driver's state: nobody, playback on the device, or the offline render.
enum OutputMode : uint8_t { OUTPUT_IDLE, OUTPUT_DEVICE, OUTPUT_RENDER };

// The set-up that songPlay does before it opens the device: geometry, voice table, song clock (by
// the behaviour set `compat`), currentSong and the timing table; false when memory runs out.
bool prepareOutput(Song* song, int32_t compat);
// The 16-bit output buffer and the aligned float mix buffer; false (and none kept) when memory runs out.
bool allocateOutputBuffers();
// Stops any playback and prepares the song and the buffers for the offline render; false (and
// nothing kept) when memory runs out.
bool startRender(Song* song, int32_t compat);
// Returns once the output thread is not in the middle of a block (at once when it is not running).
void waitForMixerIdle();

// The next songPlay starts the song at `frame` (rounded down to its block) of the song played from
// `firstOrder`, instead of its start; that playback only.
void outputSetStart(int32_t firstOrder, int64_t frame);
// Goes to frame `frame` of the song played from `firstOrder` (a subsong's first order), from the
// block it lies in, as a seek of a player does; heard like a jump. False when nothing plays.
bool songSeekTo(Song* song, int32_t firstOrder, int64_t frame);
// Where in the song the sound being heard now lies, in frames (a seek moves it; heardFrames
// counts on); 0 when nothing plays.
int64_t outputHeardSongFrame();

// Goes to the start of `order` with the given speed, tempo and global volume (the values the song
// has when it first reaches that order, from its duration scan; a value below 0 keeps the one in
// force). Otherwise as songJumpToOrder.
bool songJumpTo(Song* song, int32_t order, int32_t speed, int32_t tempo, int32_t globalVolume);

// Read-only views of the output state, for the offline render and for tests.
int32_t outputBlockFrames();
int32_t outputBufferFrames();
int32_t outputBlockCount();
int32_t outputFillIndex();
int32_t outputAudibleIndex();
Song* outputCurrentSong();
bool outputDeviceOpen();
// Times the device went round the whole loop between two polls of the output thread, so that it
// played blocks that were never refilled (since the program started).
uint32_t outputLostLaps();
// What the device in use has been through (recoveries, lost); all zero without one.
PlatformWaveStatus outputDeviceStatus();
OutputMode outputMode();
// Blocks mixed since playback or the render last started (refills after a request included).
int64_t outputMixedBlocks();
// The play state of the song playing or rendering; null without one. For tests.
const PlayState* outputPlayState();
// Block `block` of the 16-bit buffer (blockFrames stereo frames); null without buffers.
const int16_t* outputBlockSamples(int32_t block);
// The timing-table order of block `block`; -1 without a table or for a block out of range.
int32_t outputTimingOrder(int32_t block);
