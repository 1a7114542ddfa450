// xmrender: renders an XM module offline, as fast as the machine allows, to the exact 16-bit
// frames that playback would hand to the device, block after block from block 0.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#if !defined(__EMSCRIPTEN__)
#include <thread>
#endif

#include "platform/platform.h"
#include "platform/wav_header.h"
#include "quillmere/carried.h"
#include "quillmere/quillmere.h"

// Parses the command line into Options, loads the module either from a file through a stdio-backed
// stream or from the carried copy, then prints its facts for --info or renders it to WAV or raw
// PCM. The render length comes from --end, --blocks or --seconds, and framesToEnd trims it to the
// song's end when --repeat is set. Rendering runs in rounds of Pieces, one per player and thread,
// and each piece seeks to its own first frame. The pieces are written in order, so the output runs
// from the first frame on without gaps. Errors go through fail, which prints one line and exits
// with status 2.
static const char* const USAGE =
    "usage: xmrender [--blocks N | --seconds S | --end T] [--start T] [--subsong N] [--repeat N]\n"
    "                [--jobs N] [--compat SET] [--raw] [--orders FILE] [-o OUT] (IN.xm | --builtin)\n"
    "       xmrender --info [--compat SET] (IN.xm | --builtin)\n"
    "\n"
    "Renders an XM module to the exact frames that playback sends to the sound device, from the\n"
    "first block on: %d Hz, 16-bit, stereo.\n"
    "\n"
    "  IN.xm          the module to render\n"
    "  --builtin      render the module carried inside the program instead\n"
    "  --blocks N     render N blocks of %d frames (about %d ms each)\n"
    "  --seconds S    render S seconds, rounded up to whole blocks (default 60)\n"
    "  --start T      start at T seconds (decimals allowed) into the song: the very frames a\n"
    "                 render from the start has there\n"
    "  --end T        stop at T seconds into the song instead of after --blocks or --seconds\n"
    "  --subsong N    render subsong N (1 is the first; --info lists them)\n"
    "  --repeat N     stop at the song's end after N more passes (0: one pass); without it the\n"
    "                 render runs on for its length, the order list repeating as it does\n"
    "  --jobs N       render in pieces on N threads (each piece starts with a seek): the same\n"
    "                 bytes as one thread\n"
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
// Progress is drawn only when this is true, so a redirected standard error never collects
// carriage-return bars.
static bool stderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }
#endif

// The status for every failure, whether it comes from fail or from a failed flush in printInfo;
// success returns 0.
static const int EXIT_ERROR = 2;
// A block's length in whole milliseconds, for the help text.
static const int BLOCK_MS = QUILLMERE_BLOCK_FRAMES * 1000 / QUILLMERE_MIX_RATE;
// Room for a name or a time on a line of --info.
static const size_t NAME_BYTES = 64;
// A WAV file states its data size in 32 bits.
static const uint64_t WAV_MAX_DATA_BYTES = 0xFFFFFFFFull - 36;

// Prints "xmrender: " and the message as one line and ends the process at once; std::exit still
// flushes and closes the open stdio streams.
[[noreturn]] static void fail(const std::string& message)
{
    std::fprintf(stderr, "xmrender: %s\n", message.c_str());
    std::exit(EXIT_ERROR);
}

// ---- The stream over a file of our own.

static int32_t fileRead(void* user, void* buffer, int32_t count)
{
    // A null buffer or a count of 0 or less reads nothing and reports 0 bytes, which looks the
    // same as end of file.
    if (buffer == nullptr || count <= 0)
        return 0;
    FILE* file = static_cast<FILE*>(user);
#if defined(__GLIBC__)
    // The loader reads a pattern a byte at a time: a locked fread per byte was 2 % of a render.
    // Nothing else reads this file, so the lock-free reads serve, with fread's result.
    if (count <= 8) {
        unsigned char* bytes = static_cast<unsigned char*>(buffer);
        int32_t got = 0;
        // Stops at the first EOF, so a read that runs off the end returns the bytes it did get (3
        // of 8, say), just as fread would.
        for (int next; got < count && (next = getc_unlocked(file)) != EOF; got++)
            bytes[got] = static_cast<unsigned char>(next);
        return got;
    }
#endif
    return int32_t(std::fread(buffer, 1, size_t(count), file));
}

// Maps the loader's whence codes 0, 1 and 2 onto SEEK_SET, SEEK_CUR and SEEK_END, and answers with
// the resulting position rather than a success flag.
static int32_t fileSeek(void* user, int32_t offset, int32_t whence)
{
    FILE* file = static_cast<FILE*>(user);
    if (whence != 0 && whence != 1 && whence != 2)
        return int32_t(std::ftell(file));  // an unknown mode leaves the position alone
    std::fseek(file, offset, whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END);
    return int32_t(std::ftell(file));      // a seek before the start fails and moves nothing
}

// Positions fit int32_t because loadModule refuses any file over 0x7FFFFFFF bytes.
static int32_t fileTell(void* user) { return int32_t(std::ftell(static_cast<FILE*>(user))); }

// ---- Options.

struct Options {
    int64_t blocks = -1;       // -1: from seconds
    // Used only while blocks is -1; main rounds it up to whole blocks.
    double seconds = 60.0;
    double start = 0.0;
    double end = -1.0;         // -1: from blocks or seconds
    // One-based, as on the command line; makePlayer subtracts 1.
    int32_t subsong = 1;
    int32_t repeat = -1;       // -1: run on for the length asked
    int32_t jobs = 1;
    // Lets main tell a length the user asked for from the 60-second default when --repeat is set.
    bool haveLength = false;   // --blocks or --seconds given
    bool raw = false;
    bool builtin = false;
    bool info = false;
    int32_t compat = -1;       // -1: ft2 for files, exact for the carried module
    // Empty means no orders file is written.
    std::string ordersPath;
    std::string outPath;
    std::string inPath;
};

// Parses a base-10 integer that must fill the whole text: "12x", "", "-3" and values beyond long
// long (errno set) all end in fail.
static int64_t parseCount(const char* text, const char* option)
{
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < 0)
        fail(std::string(option) + " needs a whole number of 0 or more, not '" + text + "'");
    return value;
}

// Parses decimals the same way; infinity, NaN, negatives and anything over 1e9 seconds fail, which
// bounds the frame numbers that main derives from them.
static double parseSeconds(const char* text, const char* option = "--seconds")
{
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value) || value < 0 || value > 1e9)
        fail(std::string(option) + " needs a number of seconds of 0 or more, not '" + text + "'");
    return value;
}

// Walks argv once, left to right, and a repeated option overwrites its earlier value, except a
// second input path, which fails. --help and --version exit as soon as they are reached, so
// options after them are never checked. The checks that combine options run after the loop, so the
// order of options on the line does not matter to them.
static Options parseOptions(int argc, char** argv)
{
    Options options;
    bool haveBlocks = false, haveSeconds = false, haveOut = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        // Takes the next argument as the value and moves i past it, so a value such as "-" after
        // -o is never read as an option; an option at the very end fails.
        auto value = [&](const char* option) -> const char* {
            if (i + 1 >= argc)
                fail(std::string(option) + " needs a value");
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::printf(USAGE, QUILLMERE_MIX_RATE, QUILLMERE_BLOCK_FRAMES, BLOCK_MS);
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
        } else if (arg == "--start") {
            options.start = parseSeconds(value("--start"), "--start");
        } else if (arg == "--end") {
            options.end = parseSeconds(value("--end"), "--end");
        } else if (arg == "--subsong") {
            int64_t n = parseCount(value("--subsong"), "--subsong");
            if (n < 1 || n > 256)
                fail("--subsong needs a number from 1 to 256");
            options.subsong = int32_t(n);
        } else if (arg == "--repeat") {
            int64_t n = parseCount(value("--repeat"), "--repeat");
            // Counts over 100000 are clamped rather than refused: --repeat 250000 becomes 100000.
            options.repeat = n > 100000 ? 100000 : int32_t(n);
        } else if (arg == "--jobs") {
            int64_t n = parseCount(value("--jobs"), "--jobs");
            if (n < 1 || n > 256)
                fail("--jobs needs a number from 1 to 256");
            options.jobs = int32_t(n);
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
                options.compat = QUILLMERE_COMPAT_FT2;
            else if (set == "exact")
                options.compat = QUILLMERE_COMPAT_EXACT;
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
    if (options.end >= 0 && (haveBlocks || haveSeconds))
        fail("give --end or a length (--blocks, --seconds), not both");
    // --end equal to --start is allowed and gives an empty render.
    if (options.end >= 0 && options.end < options.start)
        fail("--end lies before --start");
    options.haveLength = haveBlocks || haveSeconds;
    if (options.builtin && !options.inPath.empty())
        fail("give an input module or --builtin, not both");
    if (!options.builtin && options.inPath.empty())
        fail("no input module given (see --help)");
    // Without --compat the set follows the source: ft2 for files, exact for the carried module.
    if (options.compat < 0)
        options.compat = options.builtin ? QUILLMERE_COMPAT_EXACT : QUILLMERE_COMPAT_FT2;
    if (!haveOut) {
        const char* extension = options.raw ? ".raw" : ".wav";
        if (options.builtin) {
            options.outPath = std::string("quillmere") + extension;
        } else {
            // Strips the extension only when the last dot lies after the last slash:
            // "songs/tune.xm" becomes "songs/tune.wav", while "songs.v2/tune" keeps its name and
            // becomes "songs.v2/tune.wav".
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
    // The header carries the data size, so it can only be written once main has fixed the length,
    // before any sample goes out.
    unsigned char header[WAV_HEADER_BYTES];
    fillWavHeader(header, QUILLMERE_MIX_RATE, dataBytes);
    std::fwrite(header, 1, sizeof header, out);
}

// Redraws only when the whole percent changes, and the leading \r makes each bar overwrite the
// last. At 37 % the bar fills 40*37/100 = 14 cells and pads 26 spaces; a total of 0 shows 100 %.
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

// Returns a loaded module or exits; it never returns null.
static quillmere_module* loadModule(const Options& options)
{
    int32_t error = QUILLMERE_OK;
    if (options.builtin) {
        size_t size = 0;
        // The carried module lies in the program's own memory and is loaded from a buffer rather
        // than through a stream.
        const void* song = quillmere_carried_song(&size);
        quillmere_module* module = quillmere_module_load(song, size, &error);
        if (module == nullptr)
            fail("the carried module does not load");
        return module;
    }
    const char* path = options.inPath.c_str();
    // Checking with stat before fopen gives separate messages for a missing path, a directory or
    // device, and a file too big for the int32_t positions the stream callbacks return.
    struct stat info;
    if (stat(path, &info) != 0)
        fail(options.inPath + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        fail(options.inPath + ": not a regular file");
    if (info.st_size > 0x7FFFFFFF)
        fail(options.inPath + ": too large for an XM module");
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        fail(options.inPath + ": " + std::strerror(errno));
    // The FILE is the stream's user pointer, so all three callbacks act on it; the file is closed
    // as soon as the load returns, and nothing later reads it.
    const quillmere_stream stream{fileRead, fileSeek, fileTell};
    quillmere_module* module = quillmere_module_load_stream(&stream, file, &error);
    std::fclose(file);
    // A file that is no XM at all gets the library's text alone; any other load error is reported
    // as a damaged module, followed by that text.
    if (module == nullptr)
        fail(options.inPath + ": " +
             (error == QUILLMERE_ERROR_NOT_A_MODULE ? std::string(quillmere_error_text(error))
                                                    : std::string("a damaged module: ") + quillmere_error_text(error)));
    return module;
}

// The module's facts, one "name: value" line each, its duration and its subsongs.
static int printInfo(const Options& options, const quillmere_module* module)
{
    quillmere_module_facts facts;
    quillmere_module_scan scan;
    quillmere_module_get_facts(module, &facts);
    // The scan depends on the behaviour set, so the durations printed belong to the --compat in
    // force.
    quillmere_module_get_scan(module, options.compat, &scan);
    char text[NAME_BYTES];
    std::printf("file: %s\n", options.builtin ? "(carried module)" : options.inPath.c_str());
    quillmere_text_printable(facts.title, text, sizeof text);
    std::printf("name: %s\n", text);
    quillmere_text_printable(facts.tracker, text, sizeof text);
    std::printf("tracker: %s\n", text);
    // The version word holds the major number in its high byte and the minor in its low byte,
    // printed in hex: 0x0104 prints "1.04".
    std::printf("format: %x.%02x\n", unsigned(facts.version) >> 8, unsigned(facts.version) & 0xFF);
    std::printf("channels: %d\npatterns: %d\ninstruments: %d\n", facts.channels, facts.patterns, facts.instruments);
    std::printf("orders: %d\nrestart: %d\n", facts.orders, facts.restart);
    std::printf("speed: %d\ntempo: %d\npitch: %s\n", facts.speed, facts.tempo, facts.linear ? "linear" : "amiga");
    std::printf("compat: %s\n", options.compat == QUILLMERE_COMPAT_FT2 ? "ft2" : "exact");
    quillmere_time_text(scan.duration_frames, text, sizeof text);
    std::printf("duration: %s\n", text);
    std::printf("duration_frames: %lld\n", static_cast<long long>(scan.duration_frames));
    std::printf("duration_seconds: %.3f\n", double(scan.duration_frames) / double(QUILLMERE_MIX_RATE));
    std::printf("rows: %d\n", scan.rows);
    std::printf("end: %s\n", scan.duration_bounded ? "bound (the song loops for ever)" : "replays a row");
    std::printf("Subsongs: %d\n", scan.subsongs);
    // The library counts subsongs from 0, and they are shown from 1 to match --subsong.
    for (int32_t k = 0; k < scan.subsongs; k++) {
        quillmere_subsong sub;
        quillmere_module_get_subsong_by(module, options.compat, k, &sub);
        quillmere_time_text(sub.duration_frames, text, sizeof text);
        std::printf("subsong %d: first order %d, duration %s (%lld frames), %d orders%s\n", k + 1, sub.first_order,
                    text, static_cast<long long>(sub.duration_frames), sub.orders,
                    sub.duration_bounded ? ", loops for ever" : "");
    }
    for (int32_t i = 0; i < facts.named_instruments; i++) {
        quillmere_text_printable(quillmere_module_name(module, i, -1), text, sizeof text);
        std::printf("instrument %02X: %s\n", i + 1, text);
    }
    // A failed flush, such as a full disk, turns into exit status 2 rather than a silent success.
    return std::fflush(stdout) == 0 ? 0 : EXIT_ERROR;
}

// ---- Rendering, on one thread or in pieces on several.

// A player of the module as the options ask: its subsong, its repeats (or on for ever).
static quillmere_player* makePlayer(const quillmere_module* module, const Options& options)
{
    // Each player keeps its own playing state; main makes one per thread, and framesToEnd makes a
    // throwaway one.
    quillmere_player* player = quillmere_player_create(module);
    if (player == nullptr)
        fail("out of memory");
    quillmere_player_set_compat(player, options.compat);
    quillmere_player_select_subsong(player, options.subsong - 1);
    // The repeat count passes through unchanged, -1 included.
    quillmere_player_set_repeat(player, options.repeat);
    return player;
}

// Frames from `first` on, up to `count` of them (fewer at the song's end), in output blocks of
// QUILLMERE_BLOCK_FRAMES with the order each reached.
struct Piece {
    // The absolute frame in the song where the piece begins, with the start offset already added.
    int64_t first = 0;
    int64_t count = 0;
    // Interleaved stereo samples, two per frame; after renderPiece it holds only the frames
    // actually rendered.
    std::vector<int16_t> pcm;
    // One order per render call, so one per block of at most QUILLMERE_BLOCK_FRAMES.
    std::vector<int32_t> orders;
};

// Seeks the player to piece.first, then renders a block at a time until count is reached or the
// player gives nothing more. A failed seek leaves the piece empty, and main takes that as the
// song's end.
static void renderPiece(quillmere_player* player, Piece& piece)
{
    // Sized for the full count up front, so each render writes in place, done*2 samples into the
    // buffer.
    piece.pcm.assign(size_t(piece.count) * 2, 0);
    piece.orders.clear();
    int64_t done = 0;
    if (quillmere_player_seek(player, piece.first)) {
        while (done < piece.count) {
            // A block comes out short only at a piece's tail, and only when the render length is
            // not a whole number of blocks, as can happen with --end.
            int32_t ask = int32_t(std::min<int64_t>(QUILLMERE_BLOCK_FRAMES, piece.count - done));
            int32_t got = quillmere_player_render(player, piece.pcm.data() + done * 2, ask);
            // A result of zero or less stops the loop, keeping the frames already rendered.
            if (got <= 0)
                break;
            quillmere_status status{};
            quillmere_player_get_status(player, &status);
            // The status is read after each block, so each line of --orders gives the order the
            // player stands at once that block is done.
            piece.orders.push_back(status.order);
            done += got;
        }
    }
    // Shrinks to the frames actually made, so main can compare pcm.size()/2 with count to spot an
    // early end.
    piece.pcm.resize(size_t(done) * 2);
}

// The frames a render from `start` gives before the song's end, at most `limit`.
static int64_t framesToEnd(const quillmere_module* module, const Options& options, int64_t start, int64_t limit)
{
    // Without --repeat the asked length is kept as it is.
    if (options.repeat < 0)
        return limit;
    // A separate probe with the same subsong and repeat settings, so the real players' positions
    // are left untouched.
    quillmere_player* probe = makePlayer(module, options);
    quillmere_player_seek(probe, INT64_MAX / 2);   // stands at the end
    quillmere_status status{};
    quillmere_player_get_status(probe, &status);
    quillmere_player_free(probe);
    // status.frame is where the probe stopped; subtracting start gives what remains. With the end
    // at frame 900000, start 300000 and limit 2880000, the result is 600000; a start past the end
    // gives 0.
    int64_t left = status.frame > start ? status.frame - start : 0;
    return left < limit ? left : limit;
}

int main(int argc, char** argv)
{
    Options options = parseOptions(argc, argv);
    quillmere_module* module = loadModule(options);
    if (options.info) {
        int status = printInfo(options, module);
        quillmere_module_free(module);
        return status;
    }
    quillmere_module_scan scan;
    quillmere_module_get_scan(module, options.compat, &scan);
    // This is checked here rather than during parsing because the subsong count is known only
    // after loading and scanning with the chosen set.
    if (options.subsong > scan.subsongs)
        fail("the module has " + std::to_string(scan.subsongs) + " subsongs, not " + std::to_string(options.subsong));
    const int32_t blockFrames = QUILLMERE_BLOCK_FRAMES;
    // Rounded to the nearest frame, the same rounding as --end below, so --start T --end T gives 0
    // frames.
    const int64_t start = int64_t(std::llround(options.start * double(QUILLMERE_MIX_RATE)));
    int64_t length;
    if (options.end >= 0) {
        // --end is an absolute time, so the length counts from start; parseOptions has already
        // made end ≥ start, so this difference is never negative.
        length = int64_t(std::llround(options.end * double(QUILLMERE_MIX_RATE))) - start;
    } else if (options.haveLength || options.repeat < 0) {
        int64_t blocks = options.blocks;
        if (blocks < 0) {
            double exact = std::ceil(options.seconds * double(QUILLMERE_MIX_RATE) / double(blockFrames));
            blocks = exact > 9e15 ? INT64_C(9000000000000000) : int64_t(exact);
        }
        length = blocks > INT64_MAX / blockFrames ? INT64_MAX : blocks * blockFrames;
    } else {
        // Reached only with --repeat and no length: a length too large to reach, which framesToEnd
        // then cuts to the song's end.
        length = INT64_MAX / 4;   // to the song's end
    }
    length = framesToEnd(module, options, start, length);
    const uint64_t frameBytes = QUILLMERE_FRAME_BYTES;
    // The limit counts frames, and the message turns it into whole blocks; --raw has no such
    // limit.
    if (!options.raw && uint64_t(length) > WAV_MAX_DATA_BYTES / frameBytes)
        fail("too long for a WAV file (at most " + std::to_string(WAV_MAX_DATA_BYTES / frameBytes / blockFrames) +
             " blocks); use --raw");

    bool toStdout = options.outPath == "-";
    // platformBinaryStdout runs before any write, so samples reach standard output as bytes.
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
    // The check above makes the planned byte count fit the header's 32 bits.
    if (!options.raw)
        writeWavHeader(out, uint32_t(uint64_t(length) * frameBytes));
    // Finds the host's byte order at run time: the first byte of a 16-bit 1 is 1 only on a
    // little-endian host, where samples go out as they lie in memory.
    const uint16_t one = 1;
    unsigned char firstByte = 0;
    std::memcpy(&firstByte, &one, 1);
    const bool hostLittleEndian = firstByte == 1;
    bool progress = stderrIsTerminal();
    int lastPercent = -1;

    // Pieces of about six seconds, a round of one per thread at a time; each thread's player only
    // seeks forwards from round to round.
#if defined(__EMSCRIPTEN__)
    const int32_t jobs = 1;   // no threads here
#else
    const int32_t jobs = options.jobs;
#endif
    // 300 blocks per piece; with 4 jobs one round covers up to 1200 blocks.
    const int64_t pieceFrames = int64_t(blockFrames) * 300;
    std::vector<quillmere_player*> players;
    for (int32_t t = 0; t < jobs; t++)
        players.push_back(makePlayer(module, options));
    // Pieces are reused from round to round, and renderPiece resets their buffers each time.
    std::vector<Piece> pieces = std::vector<Piece>(size_t(jobs));
    std::vector<unsigned char> bytes;
    // done counts frames written so far, relative to start.
    for (int64_t done = 0; done < length;) {
        int32_t busy = 0;
        // Fills pieces while they begin before length, and busy ends as the number filled. For
        // 1000 blocks with 2 jobs, the first round renders 300 + 300 blocks and the second renders
        // 300 + 100.
        for (int32_t t = 0; t < jobs && done + int64_t(t) * pieceFrames < length; t++, busy++) {
            pieces[size_t(t)].first = start + done + int64_t(t) * pieceFrames;
            pieces[size_t(t)].count = std::min(pieceFrames, length - done - int64_t(t) * pieceFrames);
        }
#if defined(__EMSCRIPTEN__)
        renderPiece(players[0], pieces[0]);
#else
        // A lone piece renders on this thread, so short renders and final rounds skip starting a
        // thread.
        if (busy == 1) {
            renderPiece(players[0], pieces[0]);
        } else {
            std::vector<std::thread> threads;
            for (int32_t t = 0; t < busy; t++)
                threads.emplace_back(renderPiece, players[size_t(t)], std::ref(pieces[size_t(t)]));
            for (std::thread& thread : threads)
                thread.join();
        }
#endif
        bool short_ = false;
        // Pieces are written strictly in order. Once a piece comes back short the song has ended,
        // and the rest of the round is dropped, since it lies past that end.
        for (int32_t t = 0; t < busy && !short_; t++) {
            const Piece& piece = pieces[size_t(t)];
            const void* data = piece.pcm.data();
            // On a big-endian host each sample is split into its low byte, then its high byte,
            // giving the little-endian PCM that both outputs hold.
            if (!hostLittleEndian) {
                bytes.resize(piece.pcm.size() * 2);
                for (size_t i = 0; i < piece.pcm.size(); i++) {
                    uint16_t sample = uint16_t(piece.pcm[i]);
                    bytes[2 * i] = static_cast<unsigned char>(sample & 0xFF);
                    bytes[2 * i + 1] = static_cast<unsigned char>(sample >> 8);
                }
                data = bytes.data();
            }
            size_t size = piece.pcm.size() * sizeof(int16_t);
            if (std::fwrite(data, 1, size, out) != size)
                fail((toStdout ? std::string("standard output") : options.outPath) + ": write failed");
            // One line per block, written as the samples are, so line n belongs to block n of the
            // output.
            for (int32_t order : piece.orders)
                if (orders != nullptr)
                    std::fprintf(orders, "%d\n", order);
            // done advances by the frames really written, not by the count asked.
            done += int64_t(piece.pcm.size() / 2);
            short_ = int64_t(piece.pcm.size() / 2) < piece.count;   // the song ended (only before its length)
        }
        if (progress)
            showProgress(done, length, &lastPercent);
        if (short_)
            break;
    }
    if (progress)
        std::fputs("\n", stderr);
    // The players are freed before the module they were made from.
    for (quillmere_player* player : players)
        quillmere_player_free(player);
    quillmere_module_free(module);

    // fclose also reports buffered writes that fail only at close, so a full disk still gives
    // status 2.
    if (orders != nullptr && std::fclose(orders) != 0)
        fail(options.ordersPath + ": write failed");
    // Standard output is only flushed, not closed.
    if (toStdout ? std::fflush(out) != 0 : std::fclose(out) != 0)
        fail((toStdout ? std::string("standard output") : options.outPath) + ": write failed");
    return 0;
}
