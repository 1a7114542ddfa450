// xmdigest: the digest corpus as a command. Checks that every module of the corpus renders to the
// recorded digests (on Linux and, as xmdigest.exe, under Wine), records them afresh, or writes the
// builder and random modules out as files for the benchmarks and fuzz seeds.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "mixer/voice.h"
#include "player/behaviour.h"
#include "support/digest_corpus.h"

// Every option except -h/--help takes a value, and exactly one of the four modes must be given;
// main enforces both.
static const char* const USAGE =
    "usage: xmdigest [--real DIR] [--compat SET] (--check FILE | --write FILE | --print NAME |\n"
    "                --modules DIR)\n"
    "\n"
    "  --check FILE   render the corpus and compare with the digests in FILE; real-world modules\n"
    "                 missing from DIR are skipped and named; exit 1 on any difference\n"
    "  --write FILE   render the corpus and write its digests to FILE\n"
    "  --print NAME   print the digest line of one corpus module (e.g. carried-song)\n"
    "  --modules DIR  write the builder and random modules to DIR as .xm files\n"
    "  --real DIR     folder of real-world modules (tools/bench/fetch-modules.sh)\n"
    "  --compat SET   the behaviour set to render by: exact (default; tests/render_digests.txt)\n"
    "                 or ft2 (tests/render_digests_ft2.txt)\n"
    "\n"
    "The mixing path is the widest the processor has, or QUILLMERE_MIX_PATH (scalar, sse2, avx2,\n"
    "avx512) when it has that one.\n";

// Exit code 2 marks a usage or I/O failure, kept apart from the 1 that check returns when digests
// differ.
[[noreturn]] static void fail(const std::string& message)
{
    std::fprintf(stderr, "xmdigest: %s\n", message.c_str());
    std::exit(2);
}

// Linear search by exact name; the first match wins, and null means the name is not in the corpus.
static const CorpusItem* findItem(const std::vector<CorpusItem>& items, const std::string& name)
{
    for (const CorpusItem& item : items)
        if (item.name == name)
            return &item;
    return nullptr;
}

// The behaviour set used for every render and named in the written header. main sets it from
// --compat before any mode runs, so it must not be read earlier.
static int32_t compat = BEHAVIOUR_EXACT;

// A module that fails to load ends the whole run with exit 2 rather than counting as a difference.
static Digest digestOf(const CorpusItem& item)
{
    Digest d;
    if (!renderDigest(item, compat, d))
        fail(item.name + ": does not load");
    return d;
}

// Walks the recorded lines in file order and renders each matching corpus item, then counts corpus
// items missing from the file. Returns 0 only when nothing differs; skipped lines do not count
// against the result.
static int check(const std::vector<CorpusItem>& items, const std::string& path)
{
    std::vector<Digest> recorded;
    if (!readDigests(path, recorded))
        fail(path + ": not a readable digest file");
    int same = 0, differ = 0, skipped = 0;
    std::map<std::string, bool> seen;
    for (const Digest& want : recorded) {
        seen[want.name] = true;
        const CorpusItem* item = findItem(items, want.name);
        if (item == nullptr) {
            // rfind with position 0 is a prefix test. Only real-world modules, which depend on the
            // --real folder, may be absent without counting as a difference.
            if (want.name.rfind("real/", 0) == 0) {
                std::printf("skipped %s: not fetched\n", want.name.c_str());
                skipped++;
                continue;
            }
            std::printf("DIFFERS %s: recorded, but no longer in the corpus\n", want.name.c_str());
            differ++;
            continue;
        }
        // The item is copied so the corpus stays untouched. The block count comes from the
        // recorded line, so the render length matches what was recorded.
        CorpusItem run = *item;
        run.blocks = want.blocks;
        const Digest got = digestOf(run);
        // Only the two hashes decide a match; the name already matched, and blocks were copied
        // from the record.
        if (got.pcm == want.pcm && got.orders == want.orders) {
            same++;
        } else {
            std::printf("DIFFERS %s\n  recorded %s\n  rendered %s\n", want.name.c_str(), formatDigest(want).c_str(),
                        formatDigest(got).c_str());
            differ++;
        }
    }
    // Any corpus item whose name no recorded line named is new and unrecorded, and counts as a
    // difference.
    for (const CorpusItem& item : items)
        if (!seen.count(item.name)) {
            std::printf("DIFFERS %s: in the corpus, but not recorded\n", item.name.c_str());
            differ++;
        }
    std::printf("%d identical, %d differ, %d skipped (mixing path %s)\n", same, differ, skipped,
                mixPathName(mixCurrentPath()));
    return differ == 0 ? 0 : 1;
}

// Writes the explanatory header and then one digest line per corpus item, in corpus order.
static void write(const std::vector<CorpusItem>& items, const std::string& path)
{
    std::ofstream out(path, std::ios::trunc);
    if (!out)
        fail(path + ": cannot write");
    const char* set = compat == BEHAVIOUR_FT2 ? "ft2" : "exact";
    out << "# Render digests of the " << set << " behaviour set: name, blocks of 884 frames, FNV-1a 64 of the\n"
           "# 16-bit frames, FNV-1a 64 of the order of each block. Checked on every mixing path by the digest\n"
           "# test and tools/ci/windows.sh. Regenerate all (only when the output changes on purpose):\n"
           "#   tools/bench/fetch-modules.sh build/real-modules\n"
           "#   build/xmdigest --real build/real-modules --compat " << set << " --write " << digestFileOf(compat) << "\n"
           "# or one line, e.g. the carried song's: build/xmdigest --compat " << set << " --print carried-song\n";
    std::string section;
    for (const CorpusItem& item : items) {
        // The kind is the name up to the first '/'. A name without one, such as "carried-song", is
        // its own kind. A heading is written whenever the kind changes, so items of one kind that
        // are not adjacent would get repeated headings.
        std::string kind = item.name.substr(0, item.name.find('/'));
        if (kind != section) {
            section = kind;
            out << "\n# " << (kind == "carried-song" ? "the carried song (assets/quillmere.xm), in full: its own line"
                                                     : kind + " modules")
                << "\n";
        }
        out << formatDigest(digestOf(item)) << "\n";
    }
    // The stream state is checked once after all writes; a failure part-way is reported here, with
    // the file already truncated.
    if (!out.good())
        fail(path + ": write failed");
}

// Items with no bytes are left out. Each '/' becomes '-' so every module lands directly in DIR;
// "real/x" becomes "real-x.xm".
static void writeModules(const std::vector<CorpusItem>& items, const std::string& dir)
{
    for (const CorpusItem& item : items) {
        if (item.bytes.empty())
            continue;
        std::string file = item.name;
        for (char& c : file)
            if (c == '/')
                c = '-';
        std::ofstream out(dir + "/" + file + ".xm", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(item.bytes.data()), std::streamsize(item.bytes.size()));
        if (!out.good())
            fail(dir + "/" + file + ".xm: write failed");
    }
}

int main(int argc, char** argv)
{
    std::string realDir, mode, value;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        // Since every non-help option needs a value, a trailing option with nothing after it fails
        // here before any mode runs.
        if (i + 1 >= argc)
            fail(arg + ": needs a value (see --help)");
        if (arg == "--real")
            realDir = argv[++i];
        else if (arg == "--compat") {
            std::string set = argv[++i];
            if (set != "exact" && set != "ft2")
                fail("--compat needs exact or ft2, not '" + set + "'");
            compat = set == "ft2" ? BEHAVIOUR_FT2 : BEHAVIOUR_EXACT;
        }
        else if (arg == "--check" || arg == "--write" || arg == "--print" || arg == "--modules") {
            // Only one mode is allowed; a second --check, --write, --print or --modules is an
            // error even if it repeats the same one.
            if (!mode.empty())
                fail("give one of --check, --write, --print, --modules");
            mode = arg;
            value = argv[++i];
        } else
            fail("unknown option '" + arg + "' (see --help)");
    }
    if (mode.empty())
        fail("nothing to do (see --help)");
    // Built modules come first, then the real ones from realDir. That order is the order of
    // write's output and of its section headings.
    std::vector<CorpusItem> items = builtCorpus();
    for (CorpusItem& item : realCorpus(realDir))
        items.push_back(item);
    // check returns its own status (0 or 1); the other modes return 0 or exit 2 through fail.
    if (mode == "--check")
        return check(items, value);
    if (mode == "--write")
        write(items, value);
    else if (mode == "--modules")
        writeModules(items, value);
    else {
        const CorpusItem* item = findItem(items, value);
        if (item == nullptr)
            fail(value + ": not in the corpus");
        std::printf("%s\n", formatDigest(digestOf(*item)).c_str());
    }
    return 0;
}
