// xmrender: renders an XM module offline, as fast as the machine allows, to the exact 16-bit
// frames that playback would hand to the device, block after block from block 0.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/memstream.h"
#include "app/module_image.h"
#include "app/player_view.h"
#include "playback/output.h"
#include "playback/render.h"
#include "platform/platform.h"
#include "platform/wav_header.h"
#include "player/duration.h"
#include "song/file.h"
#include "song/loader.h"
#include "song/song.h"
#include "song/xm_info.h"

static const char* const USAGE =
    "usage: xmrender [--blocks N | --seconds S] [--raw] [--orders FILE] [--compat SET] [-o OUT]\n"
    "                (IN.xm | --builtin)\n"
    "       xmrender --info [--compat SET] (IN.xm | --builtin)\n"
    "\n"
    "Renders an XM module to the exact frames that playback sends to the sound device, from the\n"
    "first block on: %d Hz, 16-bit, stereo.\n"
    "\n"
    "  IN.xm          the module to render\n"
    "  --builtin      render the module carried inside the program instead\n"
    "  --blocks N     render N blocks of %d frames (about %d ms each)\n"
    "  --seconds S    render S seconds, rounded up to whole blocks (default 60)\n"
    "  --raw          write headerless little-endian PCM instead of a WAV file\n"
    "  --orders FILE  write one line per block to FILE: the song order recorded for that block\n"
    "  --compat SET   the behaviour set: ft2 (as Fasttracker 2 plays it; the default for files)\n"
    "                 or exact (the carried module's own replayer; the default for --builtin)\n"
    "  -o OUT         output file; '-' writes to standard output\n"
    "                 (default: IN with .wav or .raw in place of its extension, or\n"
    "                 quillmere.wav / quillmere.raw with --builtin)\n"
    "  --info         print the module's facts, the behaviour set and its duration (until it\n"
    "                 would replay a row) and render nothing\n"
    "  -h, --help     show this help\n"
    "  --version      show the version\n"
    "\n"
    "A progress bar appears on standard error when it is a terminal.\n"
    "Exit status: 0 on success, 2 on any error (one line on standard error).\n";

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
// Under Node the C library takes every standard stream for a terminal: ask Node itself.
static bool stderrIsTerminal() { return EM_ASM_INT({ return process.stderr.isTTY ? 1 : 0; }) != 0; }
#else
static bool stderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }
#endif

static const int EXIT_ERROR = 2;
// A WAV file states its data size in 32 bits.
static const uint64_t WAV_MAX_DATA_BYTES = 0xFFFFFFFFull - 36;

[[noreturn]] static void fail(const std::string& message)
{
    std::fprintf(stderr, "xmrender: %s\n", message.c_str());
    std::exit(EXIT_ERROR);
}

// ---- The five stream callbacks over a file of our own.

static intptr_t stdioOpen(const void* name)
{
    if (name == nullptr)
        return 0;
    return reinterpret_cast<intptr_t>(std::fopen(static_cast<const char*>(name), "rb"));
}

static void stdioClose(intptr_t handle)
{
    if (handle != 0)
        std::fclose(reinterpret_cast<FILE*>(handle));
}

static int32_t stdioRead(void* buffer, int32_t count, intptr_t handle)
{
    if (handle == 0 || buffer == nullptr || count <= 0)
        return 0;
#if defined(__GLIBC__)
    // The loader reads a pattern a byte at a time: a locked fread per byte was 2 % of a render.
    // Nothing else reads this file, so the lock-free reads serve, with fread's result.
    if (count <= 8) {
        unsigned char* bytes = static_cast<unsigned char*>(buffer);
        FILE* file = reinterpret_cast<FILE*>(handle);
        int32_t got = 0;
        for (int next; got < count && (next = getc_unlocked(file)) != EOF; got++)
            bytes[got] = static_cast<unsigned char>(next);
        return got;
    }
#endif
    return int32_t(std::fread(buffer, 1, size_t(count), reinterpret_cast<FILE*>(handle)));
}

static int32_t stdioSeek(intptr_t handle, int32_t offset, int32_t mode)
{
    if (handle == 0)
        return 0;
    FILE* file = reinterpret_cast<FILE*>(handle);
    int whence = mode == SEEK_FROM_START ? SEEK_SET : mode == SEEK_FROM_CURRENT ? SEEK_CUR : SEEK_END;
    if (mode != SEEK_FROM_START && mode != SEEK_FROM_CURRENT && mode != SEEK_FROM_END)
        return int32_t(std::ftell(file));  // an unknown mode leaves the position alone
    std::fseek(file, offset, whence);      // a seek before the start fails and moves nothing
    return int32_t(std::ftell(file));
}

static int32_t stdioTell(intptr_t handle)
{
    if (handle == 0)
        return 0;
    return int32_t(std::ftell(reinterpret_cast<FILE*>(handle)));
}

// ---- Options.

struct Options {
    int64_t blocks = -1;       // -1: from seconds
    double seconds = 60.0;
    bool raw = false;
    bool builtin = false;
    bool info = false;
    int32_t compat = -1;       // -1: ft2 for files, exact for the carried module
    std::string ordersPath;
    std::string outPath;
    std::string inPath;
};

static int64_t parseCount(const char* text, const char* option)
{
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < 0)
        fail(std::string(option) + " needs a whole number of 0 or more, not '" + text + "'");
    return value;
}

static double parseSeconds(const char* text)
{
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value) || value < 0)
        fail(std::string("--seconds needs a number of 0 or more, not '") + text + "'");
    return value;
}

static Options parseOptions(int argc, char** argv)
{
    Options options;
    bool haveBlocks = false, haveSeconds = false, haveOut = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        auto value = [&](const char* option) -> const char* {
            if (i + 1 >= argc)
                fail(std::string(option) + " needs a value");
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::printf(USAGE, QUILLMERE_MIX_RATE, QUILLMERE_BLOCK_FRAMES, OUTPUT_BLOCK_MS);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("xmrender %s\n", quillmereVersion());
            std::exit(0);
        } else if (arg == "--blocks") {
            options.blocks = parseCount(value("--blocks"), "--blocks");
            haveBlocks = true;
        } else if (arg == "--seconds") {
            options.seconds = parseSeconds(value("--seconds"));
            haveSeconds = true;
        } else if (arg == "--raw") {
            options.raw = true;
        } else if (arg == "--orders") {
            options.ordersPath = value("--orders");
        } else if (arg == "-o") {
            options.outPath = value("-o");
            haveOut = true;
        } else if (arg == "--builtin") {
            options.builtin = true;
        } else if (arg == "--compat") {
            std::string set = value("--compat");
            if (set == "ft2")
                options.compat = BEHAVIOUR_FT2;
            else if (set == "exact")
                options.compat = BEHAVIOUR_EXACT;
            else
                fail("--compat needs ft2 or exact, not '" + set + "'");
        } else if (arg == "--info") {
            options.info = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            fail("unknown option '" + arg + "' (see --help)");
        } else if (!options.inPath.empty()) {
            fail("more than one input module given (see --help)");
        } else {
            options.inPath = arg;
        }
    }
    if (haveBlocks && haveSeconds)
        fail("give --blocks or --seconds, not both");
    if (options.builtin && !options.inPath.empty())
        fail("give an input module or --builtin, not both");
    if (!options.builtin && options.inPath.empty())
        fail("no input module given (see --help)");
    if (options.compat < 0)
        options.compat = options.builtin ? BEHAVIOUR_EXACT : BEHAVIOUR_FT2;
    if (!haveOut) {
        const char* extension = options.raw ? ".raw" : ".wav";
        if (options.builtin) {
            options.outPath = std::string("quillmere") + extension;
        } else {
            std::string base = options.inPath;
            size_t slash = base.find_last_of('/');
            size_t dot = base.find_last_of('.');
            if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                base.erase(dot);
            options.outPath = base + extension;
        }
    }
    return options;
}

// ---- Output.

static void writeWavHeader(FILE* out, uint32_t dataBytes)
{
    unsigned char header[WAV_HEADER_BYTES];
    fillWavHeader(header, mixRate, dataBytes);
    std::fwrite(header, 1, sizeof header, out);
}

static void showProgress(int64_t done, int64_t total, int* lastPercent)
{
    int percent = total > 0 ? int(done * 100 / total) : 100;
    if (percent == *lastPercent)
        return;
    *lastPercent = percent;
    const int width = 40;
    int filled = percent * width / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
                 width - filled, "", percent);
    std::fflush(stderr);
}

static Song* loadModule(const Options& options)
{
    if (options.builtin) {
        setFileCallbacks(memOpen, memClose, memRead, memSeek, memTell);
        Song* song = songLoad(nullptr, nullptr);
        if (song == nullptr)
            fail("the carried module does not load");
        return song;
    }
    const char* path = options.inPath.c_str();
    struct stat info;
    if (stat(path, &info) != 0)
        fail(options.inPath + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        fail(options.inPath + ": not a regular file");
    if (info.st_size > 0x7FFFFFFF)
        fail(options.inPath + ": too large for an XM module");
    FILE* probe = std::fopen(path, "rb");
    if (probe == nullptr)
        fail(options.inPath + ": " + std::strerror(errno));
    std::fclose(probe);
    setFileCallbacks(stdioOpen, stdioClose, stdioRead, stdioSeek, stdioTell);
    Song* song = songLoad(path, nullptr);
    if (song == nullptr)
        fail(options.inPath + ": not an XM module, or a damaged one");
    return song;
}

// The module's facts, one "name: value" line each, and its duration.
static int printInfo(const Options& options, Song* song)
{
    std::vector<uint8_t> bytes;
    if (options.builtin) {
        bytes.assign(moduleImage, moduleImage + MODULE_IMAGE_SIZE);
    } else {
        FILE* file = std::fopen(options.inPath.c_str(), "rb");
        if (file == nullptr)
            fail(options.inPath + ": " + std::strerror(errno));
        unsigned char piece[65536];
        size_t got;
        while ((got = std::fread(piece, 1, sizeof piece, file)) > 0)
            bytes.insert(bytes.end(), piece, piece + got);
        std::fclose(file);
    }
    XmInfo info;
    if (!xmReadInfo(bytes.data(), bytes.size(), &info))
        fail((options.builtin ? std::string("the carried module") : options.inPath) + ": not an XM module");
    static SongDuration duration;
    songScanDurationWith(song, behaviourFor(options.compat), &duration);
    char text[VIEW_NAME_BYTES];
    std::printf("file: %s\n", options.builtin ? "(carried module)" : options.inPath.c_str());
    printableName(info.moduleName, text, sizeof text);
    std::printf("name: %s\n", text);
    printableName(info.trackerName, text, sizeof text);
    std::printf("tracker: %s\n", text);
    std::printf("format: %x.%02x\n", info.version >> 8, info.version & 0xFF);
    std::printf("channels: %u\npatterns: %u\ninstruments: %u\n", info.channels, info.patterns, info.instruments);
    std::printf("orders: %u\nrestart: %u\n", info.songLength, info.restartPosition);
    std::printf("speed: %u\ntempo: %u\npitch: %s\n", info.speed, info.bpm, (info.flags & 1) ? "linear" : "amiga");
    std::printf("compat: %s\n", options.compat == BEHAVIOUR_FT2 ? "ft2" : "exact");
    formatTime(duration.frames, mixRate, text, sizeof text);
    std::printf("duration: %s\n", text);
    std::printf("duration_frames: %lld\n", static_cast<long long>(duration.frames));
    std::printf("duration_seconds: %.3f\n", double(duration.frames) / double(mixRate));
    std::printf("rows: %d\n", duration.rows);
    std::printf("end: %s\n", duration.bounded ? "bound (the song loops for ever)" : "replays a row");
    for (int32_t i = 0; i < info.namedInstruments; i++) {
        printableName(info.instrumentNames[i], text, sizeof text);
        std::printf("instrument %02X: %s\n", i + 1, text);
    }
    songFree(song);
    return std::fflush(stdout) == 0 ? 0 : EXIT_ERROR;
}

int main(int argc, char** argv)
{
    Options options = parseOptions(argc, argv);
    Song* song = loadModule(options);
    if (options.info)
        return printInfo(options, song);
    renderStartWith(song, options.compat);
    const int32_t blockFrames = outputBlockFrames();

    int64_t blocks = options.blocks;
    if (blocks < 0) {
        double exact = std::ceil(options.seconds * double(mixRate) / double(blockFrames));
        blocks = exact > 9e18 ? INT64_MAX : int64_t(exact);
    }
    uint64_t blockBytes = uint64_t(blockFrames) * QUILLMERE_FRAME_BYTES;
    if (!options.raw && blocks > int64_t(WAV_MAX_DATA_BYTES / blockBytes))
        fail("too long for a WAV file (at most " + std::to_string(WAV_MAX_DATA_BYTES / blockBytes) +
             " blocks); use --raw");

    bool toStdout = options.outPath == "-";
    if (toStdout)
        platformBinaryStdout();
    FILE* out = toStdout ? stdout : std::fopen(options.outPath.c_str(), "wb");
    if (out == nullptr)
        fail(options.outPath + ": " + std::strerror(errno));
    FILE* orders = nullptr;
    if (!options.ordersPath.empty()) {
        orders = std::fopen(options.ordersPath.c_str(), "w");
        if (orders == nullptr)
            fail(options.ordersPath + ": " + std::strerror(errno));
    }

    // Large writes: a render makes about 10 MB a minute, and small ones cost a system call each.
    std::setvbuf(out, nullptr, _IOFBF, size_t(1) << 20);
    if (!options.raw)
        writeWavHeader(out, uint32_t(uint64_t(blocks) * blockBytes));
    std::vector<int16_t> block(size_t(blockFrames) * 2);
    std::vector<unsigned char> bytes(static_cast<size_t>(blockBytes));
    const uint16_t one = 1;
    unsigned char firstByte = 0;
    std::memcpy(&firstByte, &one, 1);
    const bool hostLittleEndian = firstByte == 1;
    bool progress = stderrIsTerminal();
    int lastPercent = -1;
    for (int64_t k = 0; k < blocks; k++) {
        int32_t order = renderNextBlock(block.data());
        const void* data = bytes.data();
        if (hostLittleEndian) {
            data = block.data();   // already the file's byte order
        } else {
            for (size_t i = 0; i < block.size(); i++) {
                uint16_t sample = uint16_t(block[i]);
                bytes[2 * i] = static_cast<unsigned char>(sample & 0xFF);
                bytes[2 * i + 1] = static_cast<unsigned char>(sample >> 8);
            }
        }
        if (std::fwrite(data, 1, bytes.size(), out) != bytes.size())
            fail((toStdout ? std::string("standard output") : options.outPath) + ": write failed");
        if (orders != nullptr)
            std::fprintf(orders, "%d\n", order);
        if (progress)
            showProgress(k + 1, blocks, &lastPercent);
    }
    if (progress)
        std::fputs("\n", stderr);
    renderStop();
    songFree(song);

    if (orders != nullptr && std::fclose(orders) != 0)
        fail(options.ordersPath + ": write failed");
    if (toStdout ? std::fflush(out) != 0 : std::fclose(out) != 0)
        fail((toStdout ? std::string("standard output") : options.outPath) + ": write failed");
    return 0;
}
