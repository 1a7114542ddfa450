#include <windows.h>
#include <mmsystem.h>

#include "platform/platform.h"

// One open wave-out device with the single looping header that plays the whole buffer.
struct PlatformWave {
    HWAVEOUT handle;
    WAVEHDR header;
    bool prepared;
};

int32_t platformWaveOpen(PlatformWave** device, int32_t sampleRate)
{
    if (device == nullptr) return MMSYSERR_INVALPARAM;
    *device = nullptr;
    PlatformWave* wave = static_cast<PlatformWave*>(platformAlloc(sizeof(PlatformWave)));
    if (wave == nullptr) return MMSYSERR_NOMEM;

    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<DWORD>(sampleRate);
    format.nAvgBytesPerSec = static_cast<DWORD>(sampleRate) * 4;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    MMRESULT result = waveOutOpen(&wave->handle, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    if (result != MMSYSERR_NOERROR) {
        platformFree(wave);
        return static_cast<int32_t>(result);
    }
    *device = wave;
    return 0;
}

int32_t platformWavePrepare(PlatformWave* device, void* buffer, uint32_t bytes)
{
    if (device == nullptr) return MMSYSERR_INVALHANDLE;
    WAVEHDR* header = &device->header;
    *header = WAVEHDR{};
    header->lpData = static_cast<LPSTR>(buffer);
    header->dwBufferLength = bytes;
    header->dwBytesRecorded = 0;
    header->dwUser = 0;
    header->dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    header->dwLoops = 0xFFFFFFFFu;
    MMRESULT result = waveOutPrepareHeader(device->handle, header, sizeof(WAVEHDR));
    device->prepared = result == MMSYSERR_NOERROR;
    return static_cast<int32_t>(result);
}

int32_t platformWaveWrite(PlatformWave* device)
{
    if (device == nullptr) return MMSYSERR_INVALHANDLE;
    return static_cast<int32_t>(waveOutWrite(device->handle, &device->header, sizeof(WAVEHDR)));
}

uint32_t platformWavePosition(PlatformWave* device)
{
    if (device == nullptr) return 0;
    MMTIME time = {};
    time.wType = TIME_BYTES;
    if (waveOutGetPosition(device->handle, &time, sizeof(MMTIME)) != MMSYSERR_NOERROR) return 0;
    // A driver may answer in another unit than asked; frames convert exactly, others are not used.
    if (time.wType == TIME_SAMPLES) return time.u.sample * 4u;
    if (time.wType != TIME_BYTES) return 0;
    return time.u.cb;
}

void platformWaveReset(PlatformWave* device)
{
    if (device != nullptr) waveOutReset(device->handle);
}

void platformWaveUnprepare(PlatformWave* device)
{
    if (device == nullptr || !device->prepared) return;
    waveOutUnprepareHeader(device->handle, &device->header, sizeof(WAVEHDR));
    device->prepared = false;
}

void platformWaveClose(PlatformWave* device)
{
    if (device == nullptr) return;
    // Closing with a header still queued fails, so give the buffer back first whatever the caller did.
    waveOutReset(device->handle);
    platformWaveUnprepare(device);
    waveOutClose(device->handle);
    platformFree(device);
}
