#include <cstdlib>
#include <cstring>

#include "platform/linux/linux_platform.h"
#include "platform/os.h"

static int32_t unknownOpen(void**, int32_t) { return 1; }

// QUILLMERE_AUDIO names a device nobody has: every open fails, like a missing sound card.
static const WaveBackend unknownWave = {unknownOpen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

const WaveBackend* osDefaultWaveBackend()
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
