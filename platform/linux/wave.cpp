/*
 * Picks the wave backend that QUILLMERE_AUDIO names and answers fault questions by matching the
 * backend pointer against the known ones. Unset, empty or "alsa" selects ALSA, "null" the silent
 * clock, "wav:" followed by a path the recording clock, and anything else a backend whose open
 * always fails. Status and failure text reach the ALSA or WAV file code only when the pointer
 * matches; any other backend gets a zero status or empty text.
 */
#include <alsa/asoundlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/alsa_calls.h"
#include "platform/linux/linux_platform.h"
#include "platform/os.h"

// Returns 1, the value of PLATFORM_WAVE_FAILED, and stores no context.
static int32_t unknownOpen(void**, int32_t) { return 1; }

// QUILLMERE_AUDIO names a device nobody has: every open fails, like a missing sound card.
static const WaveBackend unknownWave = {unknownOpen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr};

const WaveBackend* osDefaultWaveBackend()
{
    const char* name = std::getenv("QUILLMERE_AUDIO");
    if (name == nullptr || *name == '\0' || std::strcmp(name, "alsa") == 0)
        return &linuxAlsaWave;
    if (std::strcmp(name, "null") == 0)
        return &linuxNullWave;
    // A bare "wav:" with no path counts as unknown, so the open fails instead of writing to an
    // empty name.
    if (std::strncmp(name, "wav:", 4) == 0 && name[4] != '\0')
        return &linuxWavFileWave;
    return &unknownWave;
}

PlatformWaveStatus osWaveStatus(const WaveBackend* backend, void* context)
{
    if (backend == &linuxAlsaWave && context != nullptr)
        return linuxAlsaStatus(context);
    if (backend == &linuxWavFileWave && context != nullptr)
        return linuxWavFileStatus(context);
    // Other backends, or a null context, get an all-zero status.
    return PlatformWaveStatus{};
}

// Negative codes are the system's own (ALSA's, or an errno for the WAV file); others have no words.
void osWaveDescribeOpenFailure(const WaveBackend* backend, int32_t code, char* text, uint32_t capacity)
{
    if (capacity == 0)
        return;
    // Emptied first so that an unmatched backend leaves "".
    text[0] = '\0';
    // The WAV path is read again here; name + 4 skips the "wav:" prefix that osDefaultWaveBackend
    // checked.
    const char* name = std::getenv("QUILLMERE_AUDIO");
    if (backend == &linuxAlsaWave)
        std::snprintf(text, capacity, "ALSA device \"%s\": %s", LINUX_ALSA_DEVICE,
                      code < 0 ? snd_strerror(code) : "cannot be opened");
    else if (backend == &linuxWavFileWave && name != nullptr)
        std::snprintf(text, capacity, "WAV file \"%s\": %s", name + 4,
                      code < 0 ? std::strerror(-code) : "cannot be written");
    else if (backend == &unknownWave && name != nullptr)
        std::snprintf(text, capacity, "QUILLMERE_AUDIO=%s: no such device (alsa, null or wav:PATH)", name);
}
