#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/linux_platform.h"
#include "platform/wav_header.h"

// Devices without sound hardware: the play position follows the monotonic clock (sped up by
// QUILLMERE_TIME_SCALE). The recording one also writes every frame it plays to a WAV file.
struct ClockWave {
    int32_t sampleRate;
    const int16_t* buffer;
    uint32_t bufferFrames;
    bool playing;
    bool paused;
    int64_t startNs;
    int64_t pausedNs;         // when the pause began
    uint64_t recordedFrames;  // frames already written to the file
    FILE* file;
    uint64_t dataBytes;
    bool writeFailed;         // the file took no more (a full disk): the clock goes on, unrecorded
};

static void writeWavHeader(FILE* file, int32_t sampleRate, uint64_t dataBytes)
{
    unsigned char header[WAV_HEADER_BYTES];
    fillWavHeader(header, sampleRate, dataBytes);
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof header, file);
}

static int32_t openClock(void** context, int32_t sampleRate, FILE* file)
{
    ClockWave* wave = static_cast<ClockWave*>(platformAlloc(sizeof(ClockWave)));
    if (wave == nullptr) {
        if (file != nullptr)
            std::fclose(file);
        return 1;
    }
    wave->sampleRate = sampleRate;
    wave->file = file;
    *context = wave;
    return 0;
}

static int32_t nullOpen(void** context, int32_t sampleRate)
{
    if (sampleRate <= 0)
        return 1;
    return openClock(context, sampleRate, nullptr);
}

// The process records everything it plays into one file: the first open starts the file, later
// opens (the next module of a player) append to it.
static bool wavStarted;

static int32_t wavOpen(void** context, int32_t sampleRate)
{
    const char* name = std::getenv("QUILLMERE_AUDIO");
    if (sampleRate <= 0 || name == nullptr || std::strncmp(name, "wav:", 4) != 0 || name[4] == '\0')
        return 1;
    FILE* file = wavStarted ? std::fopen(name + 4, "r+b") : nullptr;
    uint64_t dataBytes = 0;
    if (file != nullptr && std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) >= long(WAV_HEADER_BYTES)) {
        dataBytes = uint64_t(std::ftell(file)) - WAV_HEADER_BYTES;
    } else {
        if (file != nullptr)
            std::fclose(file);
        file = std::fopen(name + 4, "wb");
        if (file == nullptr)
            return errno > 0 ? -errno : PLATFORM_WAVE_FAILED;  // the system's reason, as a negative code
        writeWavHeader(file, sampleRate, 0);
    }
    wavStarted = true;
    std::fseek(file, 0, SEEK_END);
    int32_t result = openClock(context, sampleRate, file);
    if (result == 0)
        static_cast<ClockWave*>(*context)->dataBytes = dataBytes;
    return result;
}

static int32_t clockPrepare(void* context, void* buffer, uint32_t bytes)
{
    ClockWave* wave = static_cast<ClockWave*>(context);
    wave->buffer = static_cast<const int16_t*>(buffer);
    wave->bufferFrames = buffer != nullptr ? bytes / PLATFORM_WAVE_FRAME_BYTES : 0;
    return 0;
}

static int32_t clockWrite(void* context)
{
    ClockWave* wave = static_cast<ClockWave*>(context);
    wave->playing = true;
    wave->startNs = linuxMonotonicNs();
    wave->recordedFrames = 0;
    return 0;
}

static uint64_t framesPlayed(const ClockWave* wave)
{
    int64_t now = wave->paused ? wave->pausedNs : linuxMonotonicNs();
    double seconds = double(now - wave->startNs) * 1e-9;
    return uint64_t(seconds * linuxTimeScale() * double(wave->sampleRate));
}

// Writes the frames played since the last call. The player refills only blocks that the
// position has already passed, so the frames from the last position on still hold what was played.
static void record(ClockWave* wave, uint64_t played)
{
    static const int16_t silence[2 * 256] = {};
    while (wave->recordedFrames < played) {
        uint64_t want = played - wave->recordedFrames;
        const int16_t* from = silence;
        uint64_t count = want < 256 ? want : 256;
        if (wave->buffer != nullptr && wave->bufferFrames > 0) {
            uint32_t at = uint32_t(wave->recordedFrames % wave->bufferFrames);
            from = wave->buffer + size_t(at) * 2;
            count = wave->bufferFrames - at;
            if (count > want)
                count = want;
        }
        size_t written = std::fwrite(from, 4, size_t(count), wave->file);
        wave->recordedFrames += count;
        wave->dataBytes += written * PLATFORM_WAVE_FRAME_BYTES;
        if (written != size_t(count)) {
            // Mended: a failed write used to pass unnoticed. The recording stops there (the header
            // still counts what reached the file) and the device says it is lost, as a sound card would.
            wave->writeFailed = true;
            return;
        }
    }
}

static uint32_t clockPosition(void* context)
{
    ClockWave* wave = static_cast<ClockWave*>(context);
    if (!wave->playing)
        return 0;
    uint64_t played = framesPlayed(wave);
    if (wave->file != nullptr && !wave->writeFailed)
        record(wave, played);
    return uint32_t(played * PLATFORM_WAVE_FRAME_BYTES);  // the 32-bit byte count wraps like the system's
}

static void clockReset(void* context)
{
    ClockWave* wave = static_cast<ClockWave*>(context);
    if (wave->playing && wave->file != nullptr && !wave->writeFailed)
        record(wave, framesPlayed(wave));
    wave->playing = false;
    wave->paused = false;
}

// A paused clock stands still: its position is frozen and the time paused is not counted.
static int32_t clockPause(void* context)
{
    ClockWave* wave = static_cast<ClockWave*>(context);
    if (!wave->playing || wave->paused)
        return 0;
    if (wave->file != nullptr && !wave->writeFailed)
        record(wave, framesPlayed(wave));
    wave->pausedNs = linuxMonotonicNs();
    wave->paused = true;
    return 0;
}

static int32_t clockResume(void* context)
{
    ClockWave* wave = static_cast<ClockWave*>(context);
    if (!wave->paused)
        return 0;
    wave->startNs += linuxMonotonicNs() - wave->pausedNs;
    wave->paused = false;
    return 0;
}

// Sleeps until the clock reaches the position, half a frame past it so that the truncation in
// framesPlayed cannot leave it one short. A paused or stopped clock stands still: the whole time.
static void clockWait(void* context, uint32_t bytes, uint32_t milliseconds)
{
    ClockWave* wave = static_cast<ClockWave*>(context);
    int64_t deadline = linuxDeadlineNs(milliseconds);
    if (wave->playing && !wave->paused) {
        uint64_t played = framesPlayed(wave);
        int32_t ahead = int32_t(bytes - uint32_t(played * PLATFORM_WAVE_FRAME_BYTES));
        if (ahead <= 0)
            return;
        uint64_t target = played + (uint64_t(ahead) + PLATFORM_WAVE_FRAME_BYTES - 1) / PLATFORM_WAVE_FRAME_BYTES;
        double framesPerNs = linuxTimeScale() * double(wave->sampleRate) * 1e-9;
        int64_t reached = wave->startNs + int64_t((double(target) + 0.5) / framesPerNs);
        deadline = reached < deadline ? reached : deadline;
    }
    linuxSleepUntilNs(deadline);
}

static void clockUnprepare(void* context)
{
    ClockWave* wave = static_cast<ClockWave*>(context);
    wave->buffer = nullptr;
    wave->bufferFrames = 0;
}

static void clockClose(void* context)
{
    ClockWave* wave = static_cast<ClockWave*>(context);
    clockReset(wave);
    if (wave->file != nullptr) {
        writeWavHeader(wave->file, wave->sampleRate, wave->dataBytes);
        std::fclose(wave->file);
    }
    platformFree(wave);
}

PlatformWaveStatus linuxWavFileStatus(void* context)
{
    return PlatformWaveStatus{0, static_cast<ClockWave*>(context)->writeFailed};
}

const WaveBackend linuxNullWave = {nullOpen,      clockPrepare, clockWrite,  clockPosition,
                                   clockReset,    clockUnprepare, clockClose, clockPause, clockResume,
                                   clockWait};
const WaveBackend linuxWavFileWave = {wavOpen,    clockPrepare, clockWrite,  clockPosition,
                                      clockReset, clockUnprepare, clockClose, clockPause, clockResume,
                                      clockWait};
