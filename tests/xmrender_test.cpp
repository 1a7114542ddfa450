// The render tool, run as a program on a module from the builder: the WAV it writes, its raw
// output, the order list, and its answers to bad input.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "playback/song_api.h"
#include "player/behaviour.h"
#include "quillmere/quillmere.h"
#include "song/song.h"
#include "support/xm_builder.h"

namespace {

namespace fs = std::filesystem;

// Each block is 884 stereo frames of 16-bit samples, 4 bytes a frame, so 3536 bytes; the WAV data
// and the raw output are both whole multiples of it.
constexpr int BLOCK_BYTES = 884 * 4;

// The build names the tool's path; the tests depend on it, so it is there.
fs::path renderTool()
{
    // QM_XMRENDER is supplied by the build; an empty path comes back when no file is there, which
    // SetUp turns into a failed assertion.
    fs::path path(QM_XMRENDER);
    return fs::exists(path) ? path : fs::path{};
}

// Two channels at speed 3, orders 0 then 1, with an 8-row and a 4-row pattern and a 2000-frame
// looped square; the same module feeds both the tool and the in-process render, so their outputs
// can be compared sample for sample.
XmModule toneModule()
{
    XmModule m;
    m.name = "render tool";
    m.channels = 2;
    m.speed = 3;
    m.bpm = 140;
    m.orders = {0, 1};
    XmInstrument lead;
    XmSample tone;
    tone.frames = squareWave(2000, 50, 12000);
    tone.sixteenBit = true;
    tone.loop = 1;
    tone.loopStart = 0;
    tone.loopLength = 2000;
    lead.samples.push_back(tone);
    m.instruments.push_back(lead);
    XmPattern first;
    first.rows = 8;
    // Volume byte 0x30 lies in the set range, where 0x10 is volume 0 and 0x50 is 64, so this note
    // starts at volume 32.
    first.at(0, 0, XmCell{49, 1, 0, 0, 0}).at(2, 1, XmCell{56, 1, 0x30, 0, 0}).at(5, 0, XmCell{61, 1, 0, 0, 0});
    XmPattern second;
    second.rows = 4;
    second.at(0, 1, XmCell{44, 1, 0, 0, 0});
    m.patterns = {first, second};
    return m;
}

std::vector<unsigned char> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file yields an empty vector, because the failed stream's iterator
    // already equals the end iterator.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

uint32_t le32(const std::vector<unsigned char>& b, size_t at)
{
    // Little-endian read; the caller must ensure that at + 3 is inside the buffer.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<unsigned char>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the tool with `args` (already quoted for the shell) and collects its outputs.
ToolRun run(const fs::path& dir, const std::string& args)
{
    fs::path errFile = dir / "stderr.txt";
    // Standard output comes back through the pipe, while standard error goes to a file in the test
    // directory so that both can be checked separately.
    std::string command = "'" + renderTool().string() + "' " + args + " 2>'" + errFile.string() + "'";
    ToolRun result{-1, {}, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char chunk[65536];
    size_t got;
    // Standard output is read to its end before pclose, so a tool writing more than the pipe holds
    // does not block.
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        result.out.append(chunk, got);
    int status = pclose(pipe);
    // A tool killed by a signal, like a failed popen, reports status -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::vector<unsigned char> err = readFile(errFile);
    result.err.assign(err.begin(), err.end());
    return result;
}

class XmRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(renderTool().empty()) << "xmrender was not built next to the tests";
        // The process id in the directory name keeps test processes running at the same time
        // apart.
        dir = fs::temp_directory_path() / ("xmrender_test_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        module = dir / "tone.xm";
        std::vector<uint8_t> bytes = buildXm(toneModule());
        std::ofstream(module, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

    fs::path dir;
    fs::path module;
};

TEST_F(XmRender, WritesTheRenderedBlocksAsAWavFileWithTheirOrders)
{
    const int blocks = 150;
    fs::path wav = dir / "out.wav";
    fs::path orders = dir / "orders.txt";
    ToolRun r = run(dir, "--blocks 150 --orders " + quoted(orders) + " -o " + quoted(wav) + " " + quoted(module));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no progress bar without a terminal

    std::vector<unsigned char> file = readFile(wav);
    // The header is 44 bytes, so 150 blocks give 44 + 150 × 3536 = 530444 bytes.
    ASSERT_EQ(file.size(), 44u + size_t(blocks) * BLOCK_BYTES);
    EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
    // The RIFF size excludes its own 8-byte header: 36 more header bytes plus the data.
    EXPECT_EQ(le32(file, 4), 36u + blocks * BLOCK_BYTES);
    EXPECT_EQ(std::memcmp(file.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(le32(file, 16), 16u);
    EXPECT_EQ(le16(file, 20), 1);        // PCM
    EXPECT_EQ(le16(file, 22), 2);        // stereo
    EXPECT_EQ(le32(file, 24), 44100u);
    // The byte rate is 44100 × 4 = 176400, and each frame is 4 bytes of two 16-bit samples.
    EXPECT_EQ(le32(file, 28), 44100u * 4);
    EXPECT_EQ(le16(file, 32), 4);
    EXPECT_EQ(le16(file, 34), 16);
    EXPECT_EQ(std::memcmp(file.data() + 36, "data", 4), 0);
    EXPECT_EQ(le32(file, 40), uint32_t(blocks * BLOCK_BYTES));

    // The same frames and orders as the render path in this process, by the FT2 set (files' default).
    Song* song = loadXmBytes(buildXm(toneModule()));
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(renderStartWith(song, BEHAVIOUR_FT2));
    std::vector<int16_t> block(884 * 2);
    std::ifstream orderLines(orders);
    const int64_t tickFrames = songSessionState()->samplesPerTick;  // fixed: the module never changes tempo
    for (int k = 0; k < blocks; k++) {
        int32_t order = renderNextBlock(block.data());
        int listed = -1;
        ASSERT_TRUE(orderLines >> listed) << "line " << k;
        EXPECT_EQ(listed, order) << "block " << k;
        // Rows of 3 ticks: 8 rows in order 0, then 4 in order 1, over and over.
        int64_t ticks = ((k + 1) * 884 + tickFrames - 1) / tickFrames;
        EXPECT_EQ(listed, (ticks - 1) % 36 < 24 ? 0 : 1) << "block " << k;
        for (size_t i = 0; i < block.size(); i++)
            ASSERT_EQ(int16_t(le16(file, 44 + size_t(k) * BLOCK_BYTES + 2 * i)), block[i]) << "block " << k;
    }
    int extra;
    // The orders file holds exactly one line per block, with nothing after the last.
    EXPECT_FALSE(orderLines >> extra);
    renderStop();
    songFree(song);
}

TEST_F(XmRender, RawOutputOnStandardOutputIsTheWavData)
{
    fs::path wav = dir / "out.wav";
    ASSERT_EQ(run(dir, "--seconds 1 -o " + quoted(wav) + " " + quoted(module)).status, 0);
    ToolRun raw = run(dir, "--seconds 1 --raw -o - " + quoted(module));
    ASSERT_EQ(raw.status, 0) << raw.err;
    std::vector<unsigned char> file = readFile(wav);
    // One second rounds up to 50 whole blocks.
    ASSERT_EQ(raw.out.size(), size_t(50 * BLOCK_BYTES));
    ASSERT_EQ(file.size(), 44 + raw.out.size());
    EXPECT_EQ(std::memcmp(file.data() + 44, raw.out.data(), raw.out.size()), 0);
}

TEST_F(XmRender, BadInputIsOneLineOnStandardErrorAndExitCodeTwo)
{
    fs::path text = dir / "text.xm";
    std::ofstream(text) << "not a module at all\n";
    // Each case fails in its own way, including 99999999 blocks, about 353.6 × 10^9 bytes, which
    // is past what a WAV file's 32-bit sizes can state.
    const std::string cases[] = {
        quoted(dir / "missing.xm"),
        quoted(text),
        quoted(dir),
        "--frobnicate " + quoted(module),
        "--blocks",
        "--blocks -3 " + quoted(module),
        "--blocks 2x " + quoted(module),
        "--seconds nan " + quoted(module),
        "--blocks 2 --seconds 1 " + quoted(module),
        "--builtin " + quoted(module),
        "",
        "--blocks 99999999 " + quoted(module),  // more than a WAV file can hold
        "--compat ft3 " + quoted(module),
        "--compat",
    };
    for (const std::string& args : cases) {
        // The same output path is appended to every case, so the final check proves that no
        // failure created the file.
        ToolRun r = run(dir, args + " -o " + quoted(dir / "never.wav"));
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
        // rfind from position 0 only matches at the start, making this a prefix test.
        EXPECT_EQ(r.err.rfind("xmrender: ", 0), 0u) << args << ": " << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "never.wav"));
}

// Files play by the FT2 set and the carried module by the exact one unless --compat says otherwise;
// --info names the set.
TEST_F(XmRender, InfoNamesTheBehaviourSetFt2ForFilesExactForTheCarriedModule)
{
    const struct {
        std::string args;
        const char* set;
    } cases[] = {
        {quoted(module), "compat: ft2\n"},
        {"--compat exact " + quoted(module), "compat: exact\n"},
        {"--builtin", "compat: exact\n"},
        {"--compat ft2 --builtin", "compat: ft2\n"},
    };
    for (const auto& c : cases) {
        // --info prints a line naming the behaviour set, which must appear somewhere in standard
        // output.
        ToolRun r = run(dir, "--info " + c.args);
        ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
        EXPECT_NE(r.out.find(c.set), std::string::npos) << c.args << ": " << r.out;
    }
}

TEST_F(XmRender, HelpExplainsTheOptions)
{
    ToolRun r = run(dir, "--help");
    EXPECT_EQ(r.status, 0);
    // The help text must mention each option, the output rate and the block length.
    for (const char* option : {"--blocks", "--seconds", "--raw", "--orders", "-o", "--builtin", "--version", "--compat",
                               "44100 Hz", "884 frames (about 20 ms"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    ToolRun v = run(dir, "--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "xmrender 1.1.0\n");
}

}  // namespace
