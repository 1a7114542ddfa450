#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/linux/linux_platform.h"

// An open device: the back end that opened it and that back end's own state.
struct PlatformWave {
    const WaveBackend* backend;
    void* context;
};

static std::atomic<const WaveBackend*> installedBackend{nullptr};

static int32_t unknownOpen(void**, int32_t) { return 1; }

// QUILLMERE_AUDIO names a device nobody has: every open fails, like a missing sound card.
static const WaveBackend unknownWave = {unknownOpen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

const WaveBackend* platformDefaultWaveBackend()
{
    const char* name = std::getenv("QUILLMERE_AUDIO");
    if (name == nullptr || *name == '\0' || std::strcmp(name, "alsa") == 0)
        return &linuxAlsaWave;
    if (std::strcmp(name, "null") == 0)
        return &linuxNullWave;
    if (std::strncmp(name, "wav:", 4) == 0 && name[4] != '\0')
        return &linuxWavFileWave;
    return &unknownWave;
}

void platformSetWaveBackend(const WaveBackend* backend) { installedBackend.store(backend); }

int32_t platformWaveOpen(PlatformWave** device, int32_t sampleRate)
{
    if (device == nullptr)
        return 1;
    *device = nullptr;
    const WaveBackend* backend = installedBackend.load();
    if (backend == nullptr)
        backend = platformDefaultWaveBackend();
    void* context = nullptr;
    int32_t result = backend->open(&context, sampleRate);
    if (result != 0)
        return result;
    PlatformWave* wave = static_cast<PlatformWave*>(platformAlloc(sizeof(PlatformWave)));
    wave->backend = backend;
    wave->context = context;
    *device = wave;
    return 0;
}

int32_t platformWavePrepare(PlatformWave* device, void* buffer, uint32_t bytes)
{
    if (device == nullptr)
        return 1;
    return device->backend->prepare(device->context, buffer, bytes);
}

int32_t platformWaveWrite(PlatformWave* device)
{
    if (device == nullptr)
        return 1;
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
        return 1;
    return device->backend->pause(device->context);
}

int32_t platformWaveResume(PlatformWave* device)
{
    if (device == nullptr || device->backend->resume == nullptr)
        return 1;
    return device->backend->resume(device->context);
}

void platformWaveClose(PlatformWave* device)
{
    if (device == nullptr)
        return;
    device->backend->close(device->context);
    platformFree(device);
}
