#pragma once
// The digest corpus: modules whose whole render and order timeline are recorded as digests in
// tests/render_digests.txt (the exact behaviour set) and tests/render_digests_ft2.txt (the FT2 set),
// so that any change of an output bit on any mixing path shows.
// Shared by the digest test and the xmdigest tool (which also runs under Wine). Test-only.
#include <cstdint>
#include <string>
#include <vector>

struct CorpusItem {
    std::string name;            // "builder/loud", "random/042", "carried-song", "real/heroes02"
    std::vector<uint8_t> bytes;  // the module
    int64_t blocks;              // how many blocks of the render the digest covers
};

struct Digest {
    std::string name;
    int64_t blocks = 0;
    uint64_t pcm = 0;     // FNV-1a 64 of the 16-bit little-endian frames
    uint64_t orders = 0;  // FNV-1a 64 of the order of every block, one byte each
};

// The builder modules, the seeded random modules and the carried song. Real-world modules come from
// `realDir` (every *.xm there, named real/<file name without .xm>); a missing folder adds none.
std::vector<CorpusItem> builtCorpus();
std::vector<CorpusItem> realCorpus(const std::string& realDir);
// Renders `item` from block 0 by the behaviour set `compat` (BehaviourSet) with the mixing path now
// chosen; false when it does not load.
bool renderDigest(const CorpusItem& item, int32_t compat, Digest& out);
// The digest file of a behaviour set, under the source folder.
std::string digestFileOf(int32_t compat);
// The same digest from `pieces` players on as many threads, each piece started by a seek to its
// first block: what `xmrender --jobs` does.
bool renderDigestInPieces(const CorpusItem& item, int32_t compat, int32_t pieces, Digest& out);

// "name blocks pcm orders" per line, '#' comments; false on an unreadable or damaged file.
bool readDigests(const std::string& path, std::vector<Digest>& out);
std::string formatDigest(const Digest& d);

constexpr int RANDOM_MODULE_COUNT = 200;
