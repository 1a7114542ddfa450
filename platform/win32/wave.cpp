#include <windows.h>
#include <mmsystem.h>

#include "platform/os.h"
#include "platform/platform.h"

// The system's default wave-out device with the single looping header that plays the whole buffer.
struct WinmmWave {
    HWAVEOUT handle;
    WAVEHDR header;
    bool prepared;
};

static int32_t winmmOpen(void** context, int32_t sampleRate)
{
    WinmmWave* wave = static_cast<WinmmWave*>(platformAlloc(sizeof(WinmmWave)));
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
    *context = wave;
    return 0;
}

static int32_t winmmPrepare(void* context, void* buffer, uint32_t bytes)
{
    WinmmWave* wave = static_cast<WinmmWave*>(context);
    WAVEHDR* header = &wave->header;
    *header = WAVEHDR{};
    header->lpData = static_cast<LPSTR>(buffer);
    header->dwBufferLength = bytes;
    header->dwBytesRecorded = 0;
    header->dwUser = 0;
    header->dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    header->dwLoops = 0xFFFFFFFFu;
    MMRESULT result = waveOutPrepareHeader(wave->handle, header, sizeof(WAVEHDR));
    wave->prepared = result == MMSYSERR_NOERROR;
    return static_cast<int32_t>(result);
}

static int32_t winmmWrite(void* context)
{
    WinmmWave* wave = static_cast<WinmmWave*>(context);
    return static_cast<int32_t>(waveOutWrite(wave->handle, &wave->header, sizeof(WAVEHDR)));
}

static uint32_t winmmPosition(void* context)
{
    WinmmWave* wave = static_cast<WinmmWave*>(context);
    MMTIME time = {};
    time.wType = TIME_BYTES;
    if (waveOutGetPosition(wave->handle, &time, sizeof(MMTIME)) != MMSYSERR_NOERROR) return 0;
    // A driver may answer in another unit than asked; frames convert exactly, others are not used.
    if (time.wType == TIME_SAMPLES) return time.u.sample * 4u;
    if (time.wType != TIME_BYTES) return 0;
    return time.u.cb;
}

static void winmmReset(void* context)
{
    waveOutReset(static_cast<WinmmWave*>(context)->handle);
}

static void winmmUnprepare(void* context)
{
    WinmmWave* wave = static_cast<WinmmWave*>(context);
    if (!wave->prepared) return;
    waveOutUnprepareHeader(wave->handle, &wave->header, sizeof(WAVEHDR));
    wave->prepared = false;
}

static void winmmClose(void* context)
{
    WinmmWave* wave = static_cast<WinmmWave*>(context);
    // A device still holding the header refuses to close, so hand it back first whatever the caller did.
    waveOutReset(wave->handle);
    winmmUnprepare(wave);
    waveOutClose(wave->handle);
    platformFree(wave);
}

static int32_t winmmPause(void* context)
{
    return static_cast<int32_t>(waveOutPause(static_cast<WinmmWave*>(context)->handle));
}

static int32_t winmmResume(void* context)
{
    return static_cast<int32_t>(waveOutRestart(static_cast<WinmmWave*>(context)->handle));
}

// No wait of its own: wave-out tells nothing when it moves on, so a wait sleeps for the time the
// position needs, a block at most, and asks again (platform/wave.cpp).
static const WaveBackend winmmWave = {winmmOpen,  winmmPrepare,   winmmWrite, winmmPosition,
                                      winmmReset, winmmUnprepare, winmmClose, winmmPause, winmmResume,
                                      nullptr};

// The program reads no settings, so on Windows the default is always the system's wave-out device.
const WaveBackend* osDefaultWaveBackend() { return &winmmWave; }

// The system's device reports its faults through its own results only.
PlatformWaveStatus osWaveStatus(const WaveBackend*, void*) { return PlatformWaveStatus{}; }

void osWaveDescribeOpenFailure(const WaveBackend*, int32_t, char* text, uint32_t capacity)
{
    if (capacity > 0) text[0] = '\0';
}
