// The player object's frames, natively, for the web package's checks: a module (or the carried
// song) with a subsong, mute mask and repeat count, from a seek, as raw 16-bit stereo.
// Usage: player_frames MODULE.xm|--builtin [--compat exact|ft2] [--subsong I] [--mute MASK] [--repeat N]
//                     [--seek FRAME | --order O --row R] --frames N -o OUT.raw
// Prints "frames F start S end E" (frames written, the frame they start at, the song's end frame).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quillmere/quillmere.h"

#include "support/module_image.h"

namespace {

int fail(const std::string& why)
{
    std::fprintf(stderr, "player_frames: %s\n", why.c_str());
    return 2;
}

bool readFile(const char* path, std::vector<unsigned char>& bytes)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* input = nullptr;
    const char* out = nullptr;
    long long seek = -1, frames = -1, subsong = 0, mute = 0, repeat = 0, order = -1, row = 0, compat = -1;
    for (int k = 1; k < argc; k++) {
        std::string arg = argv[k];
        auto number = [&](long long& to) {
            if (k + 1 >= argc)
                return false;
            char* end = nullptr;
            to = std::strtoll(argv[++k], &end, 0);
            return *end == '\0';
        };
        bool ok = true;
        if (arg == "--seek") ok = number(seek);
        else if (arg == "--frames") ok = number(frames);
        else if (arg == "--subsong") ok = number(subsong);
        else if (arg == "--mute") ok = number(mute);
        else if (arg == "--repeat") ok = number(repeat);
        else if (arg == "--order") ok = number(order);
        else if (arg == "--row") ok = number(row);
        else if (arg == "--compat" && k + 1 < argc) {
            std::string set = argv[++k];
            compat = set == "exact" ? QUILLMERE_COMPAT_EXACT : set == "ft2" ? QUILLMERE_COMPAT_FT2 : -2;
            ok = compat >= 0;
        } else if (arg == "-o" && k + 1 < argc) out = argv[++k];
        else if (input == nullptr && (arg == "--builtin" || arg[0] != '-')) input = argv[k];
        else ok = false;
        if (!ok)
            return fail("bad argument '" + arg + "'");
    }
    if (input == nullptr || out == nullptr || frames < 0)
        return fail("usage: player_frames MODULE.xm|--builtin [options] --frames N -o OUT.raw");

    std::vector<unsigned char> bytes;
    if (std::strcmp(input, "--builtin") == 0)
        bytes.assign(moduleImage, moduleImage + MODULE_IMAGE_SIZE);
    else if (!readFile(input, bytes))
        return fail(std::string("cannot read ") + input);
    int32_t error = 0;
    quillmere_module* module = quillmere_module_load(bytes.data(), bytes.size(), &error);
    if (module == nullptr)
        return fail(std::string(input) + ": " + quillmere_error_text(error));
    quillmere_player* player = quillmere_player_create(module);
    // The page's sets (and xmrender's): the carried song by its own replayer, files as FT2 plays them.
    if (compat < 0)
        compat = std::strcmp(input, "--builtin") == 0 ? QUILLMERE_COMPAT_EXACT : QUILLMERE_COMPAT_FT2;
    // The order of the calls is the web package's: the set, the repeat, the subsong, the mask, the seek.
    if (player == nullptr || !quillmere_player_set_compat(player, int32_t(compat)) ||
        !quillmere_player_set_repeat(player, int32_t(repeat)) ||
        !quillmere_player_select_subsong(player, int32_t(subsong)) ||
        !quillmere_player_set_muted_channels(player, uint32_t(mute)))
        return fail("the player refuses the settings");
    if (seek >= 0 && !quillmere_player_seek(player, seek))
        return fail("the seek lands past the end");
    if (order >= 0 && !quillmere_player_seek_order(player, int32_t(order), int32_t(row)))
        return fail("the song never reaches that order and row");
    quillmere_status status{};
    quillmere_player_get_status(player, &status);
    long long start = status.frame;
    std::vector<int16_t> pcm(size_t(frames) * 2);
    long long written = 0;
    while (written < frames) {
        int32_t want = int32_t(frames - written > 65536 ? 65536 : frames - written);
        int32_t n = quillmere_player_render(player, pcm.data() + written * 2, want);
        written += n;
        if (n < want)
            break;
    }
    quillmere_player_get_status(player, &status);
    FILE* file = std::fopen(out, "wb");
    if (file == nullptr || std::fwrite(pcm.data(), 4, size_t(written), file) != size_t(written) || std::fclose(file) != 0)
        return fail(std::string("cannot write ") + out);
    std::printf("frames %lld start %lld end %lld\n", written, start, (long long)status.end_frame);
    quillmere_player_free(player);
    quillmere_module_free(module);
    return 0;
}
