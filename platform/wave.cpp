// The wave calls, the same on every system: each hands over to the back end that opened the
// device. Each system supplies only its back ends and which one is the default (osDefaultWaveBackend).
#include <atomic>

#include "platform/os.h"
#include "platform/platform.h"

// An open device: the back end that opened it and that back end's own state.
struct PlatformWave {
    const WaveBackend* backend;
    void* context;
    int32_t sampleRate;
};

// The longest single sleep of a wait whose back end cannot tell when it has played far enough: the
// position is asked again after it, as a device's clock and ours may drift apart.
constexpr uint32_t WAVE_WAIT_STEP_MS = 20;

static std::atomic<const WaveBackend*> installedBackend{nullptr};
// The latency the open under way asks for (platformWaveOpen's); 0 outside an open.
static std::atomic<int32_t> openLatencyMs{0};
// The words for the last open that failed; written and read by the caller's thread.
static char openFailure[256];

const WaveBackend* platformDefaultWaveBackend() { return osDefaultWaveBackend(); }

void platformSetWaveBackend(const WaveBackend* backend) { installedBackend.store(backend); }

int32_t osWaveOpenLatency() { return openLatencyMs.load(); }

int32_t platformWaveOpen(PlatformWave** device, int32_t sampleRate, int32_t latencyMs)
{
    if (device == nullptr)
        return PLATFORM_WAVE_FAILED;
    *device = nullptr;
    const WaveBackend* backend = installedBackend.load();
    if (backend == nullptr)
        backend = platformDefaultWaveBackend();
    void* context = nullptr;
    openFailure[0] = '\0';
    openLatencyMs.store(latencyMs > 0 ? latencyMs : 0);
    int32_t result = backend->open(&context, sampleRate);
    openLatencyMs.store(0);
    if (result != 0) {
        osWaveDescribeOpenFailure(backend, result, openFailure, sizeof openFailure);
        return result;
    }
    PlatformWave* wave = static_cast<PlatformWave*>(platformAlloc(sizeof(PlatformWave)));
    if (wave == nullptr) {
        backend->close(context);
        return PLATFORM_WAVE_FAILED;
    }
    wave->backend = backend;
    wave->context = context;
    wave->sampleRate = sampleRate;
    *device = wave;
    return 0;
}

int32_t platformWavePrepare(PlatformWave* device, void* buffer, uint32_t bytes)
{
    if (device == nullptr)
        return PLATFORM_WAVE_FAILED;
    return device->backend->prepare(device->context, buffer, bytes);
}

int32_t platformWaveWrite(PlatformWave* device)
{
    if (device == nullptr)
        return PLATFORM_WAVE_FAILED;
    return device->backend->write(device->context);
}

uint32_t platformWavePosition(PlatformWave* device)
{
    if (device == nullptr)
        return 0;
    return device->backend->position(device->context);
}

void platformWaveReset(PlatformWave* device)
{
    if (device != nullptr)
        device->backend->reset(device->context);
}

void platformWaveUnprepare(PlatformWave* device)
{
    if (device != nullptr)
        device->backend->unprepare(device->context);
}

int32_t platformWavePause(PlatformWave* device)
{
    if (device == nullptr || device->backend->pause == nullptr)
        return PLATFORM_WAVE_FAILED;
    return device->backend->pause(device->context);
}

int32_t platformWaveResume(PlatformWave* device)
{
    if (device == nullptr || device->backend->resume == nullptr)
        return PLATFORM_WAVE_FAILED;
    return device->backend->resume(device->context);
}

void platformWaveWait(PlatformWave* device, uint32_t bytes, uint32_t milliseconds)
{
    if (device == nullptr) {
        platformSleep(milliseconds);
        return;
    }
    if (device->backend->wait != nullptr) {
        device->backend->wait(device->context, bytes, milliseconds);
        return;
    }
    if (device->sampleRate <= 0) {
        platformSleep(milliseconds);
        return;
    }
    uint32_t left = milliseconds;
    while (left > 0) {
        int32_t ahead = int32_t(bytes - platformWavePosition(device));
        if (ahead <= 0)
            return;
        // Rounded up, so that the last step does not fall just short of the position.
        uint64_t frames = (uint64_t(ahead) + PLATFORM_WAVE_FRAME_BYTES - 1) / PLATFORM_WAVE_FRAME_BYTES;
        uint64_t needed = (frames * 1000 + uint64_t(device->sampleRate) - 1) / uint64_t(device->sampleRate);
        uint32_t step = needed < WAVE_WAIT_STEP_MS ? uint32_t(needed) : WAVE_WAIT_STEP_MS;
        step = step < left ? step : left;
        platformSleep(step > 0 ? step : 1);
        left -= step > 0 ? step : 1;
    }
}

void platformWaveClose(PlatformWave* device)
{
    if (device == nullptr)
        return;
    device->backend->close(device->context);
    platformFree(device);
}

PlatformWaveStatus platformWaveStatus(PlatformWave* device)
{
    if (device == nullptr)
        return PlatformWaveStatus{};
    return osWaveStatus(device->backend, device->context);
}

const char* platformWaveOpenFailure() { return openFailure; }
