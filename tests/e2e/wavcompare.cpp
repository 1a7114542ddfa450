// wavcompare: checks that a recorded WAV holds exactly the start of a rendered PCM stream.
//
//   wavcompare PLAYED.wav RENDERED.raw
//
// PLAYED.wav must be 44,100 Hz 16-bit stereo PCM; RENDERED.raw is headerless PCM of the same kind.
// Prints "frames N" (the frames the WAV holds) and exits 0 when those frames equal the first N
// frames of the render; otherwise one line on stderr and exit 1 (2 for unreadable input).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(int code, const std::string& why) {
    std::fprintf(stderr, "wavcompare: %s\n", why.c_str());
    std::exit(code);
}

std::vector<unsigned char> readFile(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) fail(2, std::string("cannot read ") + path);
    std::vector<unsigned char> bytes;
    unsigned char piece[65536];
    size_t got;
    while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) bytes.insert(bytes.end(), piece, piece + got);
    std::fclose(file);
    return bytes;
}

uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t le16(const unsigned char* p) { return (uint16_t)(p[0] | p[1] << 8); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) fail(2, "usage: wavcompare PLAYED.wav RENDERED.raw");
    std::vector<unsigned char> wav = readFile(argv[1]);
    std::vector<unsigned char> raw = readFile(argv[2]);
    if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) != 0 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0)
        fail(2, std::string(argv[1]) + " is not a WAV file");

    size_t at = 12, dataStart = 0, dataBytes = 0;
    bool formatSeen = false;
    while (at + 8 <= wav.size()) {
        uint32_t chunkBytes = le32(wav.data() + at + 4);
        if (std::memcmp(wav.data() + at, "fmt ", 4) == 0 && at + 8 + 16 <= wav.size()) {
            const unsigned char* f = wav.data() + at + 8;
            if (le16(f) != 1 || le16(f + 2) != 2 || le32(f + 4) != 44100 || le16(f + 14) != 16)
                fail(1, "the WAV is not 44,100 Hz 16-bit stereo PCM");
            formatSeen = true;
        }
        if (std::memcmp(wav.data() + at, "data", 4) == 0) {
            dataStart = at + 8;
            dataBytes = wav.size() - dataStart;
            if (chunkBytes != dataBytes) fail(1, "the WAV's data size (" + std::to_string(chunkBytes) +
                                                     ") does not match its file (" + std::to_string(dataBytes) + ")");
            break;
        }
        at += 8 + chunkBytes + (chunkBytes & 1);
    }
    if (!formatSeen || dataStart == 0) fail(1, "the WAV has no format or no data chunk");
    if (dataBytes % 4 != 0) fail(1, "the WAV's data is not whole frames");
    size_t frames = dataBytes / 4;
    std::printf("frames %zu\n", frames);
    if (raw.size() < dataBytes)
        fail(1, "the render is shorter (" + std::to_string(raw.size() / 4) + " frames) than the WAV");
    for (size_t frame = 0; frame < frames; frame++) {
        if (std::memcmp(wav.data() + dataStart + frame * 4, raw.data() + frame * 4, 4) != 0)
            fail(1, "first difference at frame " + std::to_string(frame) + " (block " + std::to_string(frame / 884) + ")");
    }
    return 0;
}
