#pragma once
#include <cstdint>
#include <cstring>

// The 44-byte header of a 16-bit stereo PCM WAV file, written by the wav: device and by xmrender.
constexpr uint32_t WAV_HEADER_BYTES = 44;

inline void fillWavHeader(unsigned char* header, int32_t sampleRate, uint64_t dataBytes)
{
    auto putLe = [](unsigned char* at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; i++)
            at[i] = static_cast<unsigned char>(value >> (8 * i));
    };
    // A file past 4 GiB cannot state its size; the fields then hold the largest value.
    uint32_t data = dataBytes > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : uint32_t(dataBytes);
    std::memcpy(header, "RIFF", 4);
    putLe(header + 4, 36 + data, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLe(header + 16, 16, 4);
    putLe(header + 20, 1, 2);                         // PCM
    putLe(header + 22, 2, 2);                         // stereo
    putLe(header + 24, uint32_t(sampleRate), 4);
    putLe(header + 28, uint32_t(sampleRate) * 4, 4);  // bytes per second
    putLe(header + 32, 4, 2);                         // bytes per frame
    putLe(header + 34, 16, 2);                        // bits per sample
    std::memcpy(header + 36, "data", 4);
    putLe(header + 40, data, 4);
}
