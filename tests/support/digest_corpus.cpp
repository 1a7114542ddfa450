// The digest corpus; see digest_corpus.h.
#include "support/digest_corpus.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/module_image.h"
#include "playback/song_api.h"
#include "player/behaviour.h"
#include "quillmere/quillmere.h"
#include "support/corpus.h"
#include "support/random_module.h"

namespace {

// Random modules are short (their songs are a few rows); builder modules as long as the Windows stage
// renders them; the carried song past its last order; real modules for a minute.
constexpr int64_t BLOCKS_RANDOM = 150;     // 3 s
constexpr int64_t BLOCKS_BUILDER = 1000;   // 20 s
constexpr int64_t BLOCKS_CARRIED = 18000;  // 360 s
constexpr int64_t BLOCKS_REAL = 3000;      // 60 s

// The FNV-1a 64-bit offset basis and prime.
constexpr uint64_t FNV_OFFSET = 0xCBF29CE484222325ull;
constexpr uint64_t FNV_PRIME = 0x100000001B3ull;

// FNV-1a: XOR each byte in, then multiply. Because h is passed in and returned, hashing a buffer
// in several calls gives the same value as hashing it in one, which lets the piecewise render
// match the single pass.
uint64_t fnv(uint64_t h, const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; i++)
        h = (h ^ data[i]) * FNV_PRIME;
    return h;
}

}  // namespace

std::vector<CorpusItem> builtCorpus()
{
    std::vector<CorpusItem> items;
    for (const NamedModule& m : renderCorpus())
        items.push_back({"builder/" + m.file.substr(0, m.file.rfind('.')), buildXm(m.module), BLOCKS_BUILDER});
    items.push_back({"builder/busy32", buildXm(busyChannelsModule()), BLOCKS_BUILDER});
    for (int k = 0; k < RANDOM_MODULE_COUNT; k++) {
        char name[32];
        // Zero-padded to three digits, such as "random/007", so names sort in seed order.
        std::snprintf(name, sizeof name, "random/%03d", k);
        items.push_back({name, buildXm(randomModule(uint64_t(k))), BLOCKS_RANDOM});
    }
    items.push_back({"carried-song", std::vector<uint8_t>(moduleImage, moduleImage + MODULE_IMAGE_SIZE), BLOCKS_CARRIED});
    return items;
}

std::vector<CorpusItem> realCorpus(const std::string& realDir)
{
    std::vector<CorpusItem> items;
    std::error_code error;
    // An empty or missing directory yields no items. The error_code overloads report failures
    // instead of throwing.
    if (realDir.empty() || !std::filesystem::is_directory(realDir, error))
        return items;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(realDir, error))
        if (entry.path().extension() == ".xm")
            files.push_back(entry.path());
    // Sorting fixes the order, so the digest list does not depend on the order in which the
    // filesystem lists files.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        items.push_back({"real/" + path.stem().string(), bytes, BLOCKS_REAL});
    }
    return items;
}

std::string digestFileOf(int32_t compat)
{
    return compat == BEHAVIOUR_FT2 ? "tests/render_digests_ft2.txt" : "tests/render_digests.txt";
}

bool renderDigest(const CorpusItem& item, int32_t compat, Digest& out)
{
    Song* song = songLoadMemory(item.bytes.data(), item.bytes.size());
    // Either failure returns false; a song that loaded but did not start is freed first.
    if (song == nullptr || !renderStartWith(song, compat)) {
        if (song != nullptr)
            songFree(song);
        return false;
    }
    // Two int16 values per frame.
    std::vector<int16_t> block(size_t(QUILLMERE_BLOCK_FRAMES) * 2);
    std::vector<uint8_t> bytes(block.size() * 2);
    uint64_t pcm = FNV_OFFSET, orders = FNV_OFFSET;
    for (int64_t k = 0; k < item.blocks; k++) {
        // The value renderNextBlock returns, cut to 8 bits, is hashed once per block as the order
        // trace.
        const uint8_t order = uint8_t(renderNextBlock(block.data()));
        for (size_t i = 0; i < block.size(); i++) {
            // Samples are split low byte first, so the hash is the same on hosts of either byte
            // order.
            bytes[2 * i] = uint8_t(uint16_t(block[i]) & 0xFF);
            bytes[2 * i + 1] = uint8_t(uint16_t(block[i]) >> 8);
        }
        pcm = fnv(pcm, bytes.data(), bytes.size());
        orders = fnv(orders, &order, 1);
    }
    renderStop();
    songFree(song);
    out.name = item.name;
    out.blocks = item.blocks;
    out.pcm = pcm;
    out.orders = orders;
    return true;
}

bool renderDigestInPieces(const CorpusItem& item, int32_t compat, int32_t pieces, Digest& out)
{
    // One loaded module is shared by all the players created below, and it is freed only after
    // every thread has joined.
    quillmere_module* module = quillmere_module_load(item.bytes.data(), item.bytes.size(), nullptr);
    if (module == nullptr || pieces < 1)
        return false;
    const int64_t frames = item.blocks * QUILLMERE_BLOCK_FRAMES;
    std::vector<std::vector<int16_t>> pcm(static_cast<size_t>(pieces));
    std::vector<std::vector<uint8_t>> orders(static_cast<size_t>(pieces));
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < pieces; t++)
        threads.emplace_back([&, t] {
            // Piece t: blocks [first, last) of the song, started by a seek.
            const int64_t first = item.blocks * t / pieces, last = item.blocks * (t + 1) / pieces;
            quillmere_player* player = quillmere_player_create(module);
            quillmere_player_set_compat(player, compat);
            quillmere_player_set_repeat(player, -1);
            quillmere_player_seek(player, first * QUILLMERE_BLOCK_FRAMES);
            pcm[size_t(t)].resize(size_t(last - first) * QUILLMERE_BLOCK_FRAMES * 2);
            for (int64_t k = 0; k < last - first; k++) {
                quillmere_player_render(player, pcm[size_t(t)].data() + k * QUILLMERE_BLOCK_FRAMES * 2, QUILLMERE_BLOCK_FRAMES);
                quillmere_status status{};
                quillmere_player_get_status(player, &status);
                orders[size_t(t)].push_back(uint8_t(status.order));
            }
            quillmere_player_free(player);
        });
    for (std::thread& thread : threads)
        thread.join();
    quillmere_module_free(module);
    // Hashing the pieces in order continues one FNV chain, so the result equals renderDigest's
    // only if every seek lands on the same samples as a straight run.
    uint64_t pcmHash = FNV_OFFSET, orderHash = FNV_OFFSET;
    std::vector<uint8_t> bytes;
    for (int32_t t = 0; t < pieces; t++) {
        bytes.resize(pcm[size_t(t)].size() * 2);
        for (size_t i = 0; i < pcm[size_t(t)].size(); i++) {
            bytes[2 * i] = uint8_t(uint16_t(pcm[size_t(t)][i]) & 0xFF);
            bytes[2 * i + 1] = uint8_t(uint16_t(pcm[size_t(t)][i]) >> 8);
        }
        pcmHash = fnv(pcmHash, bytes.data(), bytes.size());
        orderHash = fnv(orderHash, orders[size_t(t)].data(), orders[size_t(t)].size());
    }
    (void)frames;
    out = Digest{item.name, item.blocks, pcmHash, orderHash};
    return true;
}

bool readDigests(const std::string& path, std::vector<Digest>& out)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with '#' are skipped.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        Digest d;
        std::string pcm, orders;
        // Each line holds a name, a block count and two hashes of exactly 16 hex digits. A
        // malformed line makes the whole read fail, but digests appended before it stay in out.
        if (!(fields >> d.name >> d.blocks >> pcm >> orders) || pcm.size() != 16 || orders.size() != 16)
            return false;
        d.pcm = std::stoull(pcm, nullptr, 16);
        d.orders = std::stoull(orders, nullptr, 16);
        out.push_back(d);
    }
    return true;
}

std::string formatDigest(const Digest& d)
{
    char text[160];
    // Writes the four fields readDigests parses, with the hashes zero-padded to 16 hex digits, so
    // written lines read back.
    std::snprintf(text, sizeof text, "%s %" PRId64 " %016" PRIx64 " %016" PRIx64, d.name.c_str(), d.blocks, d.pcm,
                  d.orders);
    return text;
}
