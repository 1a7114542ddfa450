// Drives the public C interface with a sequence of calls read from the input, as a careless or
// hostile host would: load from memory, pull renders of any length (0 to 10,000 frames), whole
// blocks, starts and stops, playback on the null device with jumps to any order, pauses, mutes and
// status queries, the duration scan, stream callbacks cleared, frees and reloads, null arguments;
// and beside them up to four player objects on one shared module object (renders of 16-bit and
// float frames, jumps, mutes, status, restarts, frees), with a damaged module loaded alongside.
// Besides the sanitizers it checks what the header promises: the return values, and that the
// frames of a render or a player are the song's first frames however they are pulled.
//
// Input: byte 0 picks one of the builder's seed modules, and every byte after it is a call, with its
// arguments after it. A byte 0 past the seeds makes the whole input the module (so module files
// serve as seeds), and its last 512 bytes the calls.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "quillmere/quillmere.h"
#include "support/corpus.h"
#include "support/xm_builder.h"

namespace {

constexpr int32_t MAX_PULL = 10000;
constexpr int64_t FRAME_BUDGET = 100000;    // frames mixed per input, playback prefill included:
                                             // about what the other targets render per input
constexpr int32_t MAX_CALLS = 256;
constexpr int32_t MAX_PLAYS = 1;             // it mixes two seconds before it starts
constexpr int32_t PLAY_PREFILL_FRAMES = 2 * 44200;
constexpr int32_t REFERENCE_BLOCKS = 12;     // the song's first frames, to check the renders against
constexpr size_t CALL_BYTES_OF_A_FILE = 512;

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at;
    bool more() const { return at < size; }
    uint8_t u8() { return at < size ? data[at++] : 0; }
    uint16_t u16() { return uint16_t(u8() | (u8() << 8)); }
};

const std::vector<std::vector<uint8_t>>& seedModules()
{
    static const std::vector<std::vector<uint8_t>> modules = [] {
        std::vector<std::vector<uint8_t>> built;
        for (const NamedModule& named : fuzzSeedModules())
            built.push_back(buildXm(named.module));
        return built;
    }();
    return modules;
}

void check(bool promise)
{
    if (!promise)
        __builtin_trap();
}

// Where the render stands, as the header describes it.
struct Model {
    bool rendering = false;
    bool onDevice = false;          // playing on the device: the player's requests are taken
    bool pulledFrames = false;      // this render used renderFrames
    bool pulledBlocks = false;      // this render used renderNextBlock
    int64_t frames = 0;             // frames handed out by this render
};

// What views read of a module, with arguments from the input: every call keeps within the room it
// is given, ends its text, and agrees with the module's facts.
void driveViews(const quillmere_module* module, const quillmere_module_info& info, Input& in)
{
    quillmere_module_facts facts{};
    check(quillmere_module_get_facts(module, &facts));
    check(facts.channels == info.channels && std::memchr(facts.format, 0, sizeof facts.format) != nullptr);
    const int32_t set = int32_t(in.u8() % 4) - 1;   // -1 and 2 name no set
    const bool known = set == QUILLMERE_COMPAT_EXACT || set == QUILLMERE_COMPAT_FT2;
    quillmere_module_scan scan{};
    check(quillmere_module_get_scan(module, set, &scan) == known);
    quillmere_subsong subsong{};
    check(quillmere_module_get_subsong_by(module, set, 0, &subsong) == known);
    const int32_t order = int32_t(in.u16() % 300) - 10;
    const int64_t frame = quillmere_module_order_frame(module, set, order);
    check(frame >= -1 && (known || frame == -1) && (order >= 0 || frame == -1));
    const int32_t pattern = quillmere_module_order_pattern(module, order);
    check(pattern >= -1 && pattern < 256 && (order >= 0 && order < info.orders) == (pattern >= 0));
    const int32_t index = in.u8() % 2 ? pattern : int32_t(in.u16() % 300) - 10;
    const int32_t rows = quillmere_module_pattern_rows(module, index);
    const int32_t count = quillmere_module_get_pattern(module, index, nullptr, 0);
    check(rows >= 0 && rows <= 256 && (count == -1 ? rows == 0 : count == rows * info.channels));
    std::vector<quillmere_cell> cells(size_t(count > 0 ? count : 0) + 1);
    const int32_t room = int32_t(in.u16()) % int32_t(cells.size());
    check(quillmere_module_get_pattern(module, index, cells.data(), room) == count);
    for (int32_t k = 0; k < room && k < count && k < 64; k++) {
        char text[QUILLMERE_CELL_TEXT_BYTES + 2];
        const size_t textRoom = size_t(in.u8() % (QUILLMERE_CELL_TEXT_BYTES + 2));
        const size_t length = quillmere_cell_text(module, &cells[size_t(k)], text, textRoom);
        check(textRoom == 0 ? length == 0 : length < textRoom && text[length] == 0);
    }
    char line[64];
    const size_t lineRoom = size_t(in.u8() % sizeof line);
    const size_t utf8 = quillmere_text_utf8(facts.title, sizeof facts.title, line, lineRoom);
    check(lineRoom == 0 ? utf8 == 0 : utf8 < lineRoom && line[utf8] == 0);
    const size_t plain = quillmere_text_printable(facts.tracker, line, lineRoom);
    check(lineRoom == 0 ? plain == 0 : plain < lineRoom && line[plain] == 0);
    const size_t time = quillmere_time_text(int64_t(in.u16()) * in.u16() * (in.u8() % 2 ? 1 : -1), line, lineRoom);
    check(lineRoom == 0 ? time == 0 : time < lineRoom && line[time] == 0);
}

// One player object and what it has been asked.
struct PlayerModel {
    quillmere_player* player = nullptr;
    int64_t frames = 0;             // frames handed out since its start
    bool asIs = true;               // no jump or mute yet: its frames are the song's from the start
    int32_t subsong = 0;
    bool muted = false;             // a mask was asked for (a restart keeps it)
    bool ft2 = false;               // by the FT2 set: its frames are not the 1.0 render's
};
constexpr int32_t MAX_PLAYERS = 4;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Playback without sound, on a clock that runs fast so that stops and sleeps are short.
    setenv("QUILLMERE_AUDIO", "null", 1);
    setenv("QUILLMERE_TIME_SCALE", "20", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size, 0};
    const auto& seeds = seedModules();
    std::vector<uint8_t> module;
    uint8_t pick = in.u8();
    if (pick < seeds.size()) {
        module = seeds[pick];
    } else {
        // The whole input is the module (an XM file starts with 'E', past every seed's number),
        // and its last bytes are the calls.
        module.assign(data, data + size);
        in.at = size > CALL_BYTES_OF_A_FILE ? size - CALL_BYTES_OF_A_FILE : 1;
    }

    Song* song = songLoadMemory(module.data(), module.size());
    if (song == nullptr)
        return 0;
    // The first frames of the song, block by block: every render must begin with them.
    std::vector<int16_t> reference(size_t(REFERENCE_BLOCKS) * QUILLMERE_BLOCK_FRAMES * 2);
    check(renderStart(song));
    for (int32_t b = 0; b < REFERENCE_BLOCKS; b++) {
        int32_t order = renderNextBlock(reference.data() + size_t(b) * QUILLMERE_BLOCK_FRAMES * 2);
        check(order >= 0 && order <= 255);
    }
    renderStop();
    check(renderFrames(reference.data(), 1) == -1);

    quillmere_module* shared = quillmere_module_load(module.data(), module.size(), nullptr);
    check(shared != nullptr);   // the same bytes songLoadMemory took
    quillmere_module_info info{};
    check(quillmere_module_get_info(shared, &info));
    driveViews(shared, info, in);
    PlayerModel players[MAX_PLAYERS];
    std::vector<float> floats(size_t(MAX_PULL) * 2);

    std::vector<int16_t> out(size_t(MAX_PULL) * 2 + 8);
    Model model;
    int64_t budget = FRAME_BUDGET;
    int32_t plays = 0;
    for (int32_t call = 0; call < MAX_CALLS && in.more() && budget > 0; call++) {
        uint8_t op = in.u8();
        if (op >= 128) {   // the player objects
            PlayerModel& p = players[op % MAX_PLAYERS];
            switch ((op >> 2) % 9) {
            case 0:
                quillmere_player_free(p.player);
                p = PlayerModel{};
                p.player = quillmere_player_create(shared);
                check(p.player != nullptr);
                // By the 1.0 render's set, so that its frames can be held to the reference.
                check(quillmere_player_set_compat(p.player, QUILLMERE_COMPAT_EXACT));
                break;
            case 1:
            case 2: {   // 16-bit or float frames
                int32_t frames = int32_t(in.u16() % (MAX_PULL + 1));
                budget -= frames;
                bool asFloat = ((op >> 2) % 9) == 2;
                int32_t got = asFloat ? quillmere_player_render_float(p.player, floats.data(), frames)
                                      : quillmere_player_render(p.player, out.data(), frames);
                // Fewer only at the song's end (after its repeats).
                check(p.player ? got >= 0 && got <= frames : got == -1);
                if (got > 0 && p.asIs && !asFloat) {
                    int64_t known = int64_t(reference.size() / 2) - p.frames;
                    int64_t compare = known < got ? known : got;
                    if (compare > 0)
                        check(std::memcmp(out.data(), reference.data() + p.frames * 2, size_t(compare) * 4) == 0);
                }
                if (got > 0)
                    p.frames += got;
                break;
            }
            case 3: {
                int32_t order = int32_t(int16_t(in.u16()));
                bool taken = quillmere_player_jump_to_order(p.player, order);
                check(taken == (p.player != nullptr && order >= 0 && order < info.orders));
                p.asIs = p.asIs && !taken;
                break;
            }
            case 4:
                check(quillmere_player_set_muted_channels(p.player, uint32_t(in.u16()) << in.u8() % 17) ==
                      (p.player != nullptr));
                p.asIs = false;
                p.muted = true;   // a restart keeps the mask
                break;
            case 5: {
                quillmere_status status{};
                bool answered = quillmere_player_get_status(p.player, &status);
                check(answered == (p.player != nullptr));
                if (answered)
                    check(status.frame == p.frames && status.order >= 0 && status.order <= 255 &&
                          quillmere_player_get_compat(p.player) == (p.ft2 ? QUILLMERE_COMPAT_FT2 : QUILLMERE_COMPAT_EXACT));
                else
                    check(quillmere_player_get_compat(p.player) == -1);
                break;
            }
            case 6: {   // a seek: within the known start, the frames there must be the song's
                int64_t known = int64_t(reference.size() / 2);
                int64_t frame = int64_t(in.u16()) * (in.u8() % 2 ? 1 : 37) % (known * 3);
                bool landed = quillmere_player_seek(p.player, frame);
                if (p.player == nullptr) {
                    check(!landed);
                    break;
                }
                quillmere_status status{};
                check(quillmere_player_get_status(p.player, &status));
                p.frames = status.frame;
                check(landed ? status.frame == frame : status.ended);
                if (landed && p.asIs && frame < known) {
                    int32_t n = int32_t(known - frame < 2000 ? known - frame : 2000);
                    budget -= n;
                    int32_t got = quillmere_player_render(p.player, out.data(), n);
                    check(got >= 0 && got <= n);
                    check(std::memcmp(out.data(), reference.data() + frame * 2, size_t(got) * 4) == 0);
                    p.frames += got;
                }
                break;
            }
            case 7:   // another subsong, or repeats: its frames are no longer the first song's
                if (in.u8() % 3 == 2) {
                    check(quillmere_player_set_compat(p.player, QUILLMERE_COMPAT_FT2) == (p.player != nullptr));
                    p.ft2 = p.player != nullptr;
                } else if (in.u8() % 2) {
                    int32_t index = in.u8() % 4;
                    bool selected = quillmere_player_select_subsong(p.player, index);
                    // Each set finds its own subsongs: the module's count is the FT2 set's.
                    check(!selected || p.player != nullptr);
                    if (selected)
                        p.subsong = index;
                } else
                    check(quillmere_player_set_repeat(p.player, int32_t(in.u8() % 4) - 1) == (p.player != nullptr));
                p.asIs = false;
                p.frames = 0;
                if (p.player) {
                    quillmere_status status{};
                    quillmere_player_get_status(p.player, &status);
                    p.frames = status.frame;
                }
                break;
            default:
                check(quillmere_player_restart(p.player) == (p.player != nullptr));
                p.frames = 0;
                p.asIs = p.subsong == 0 && !p.muted && !p.ft2;   // back to the start of its subsong, its mute kept
                break;
            }
            continue;
        }
        switch (op % 17) {
        case 0:  // start a render (stops playback)
            check(renderStart(song));
            model = Model{};
            model.rendering = true;
            break;
        case 1: {  // a pull of 0 to 10,000 frames
            int32_t frames = int32_t(in.u16() % (MAX_PULL + 1));
            budget -= frames;
            out[size_t(frames) * 2] = 0x5A5A;   // a mark just past the frames asked for
            int32_t got = renderFrames(out.data(), frames);
            check(got == (model.rendering ? frames : -1));
            check(out[size_t(frames) * 2] == 0x5A5A);   // nothing written past them
            if (got > 0) {
                if (!model.pulledBlocks) {
                    int64_t known = int64_t(reference.size() / 2) - model.frames;
                    int64_t compare = known < got ? known : got;
                    if (compare > 0)
                        check(std::memcmp(out.data(), reference.data() + model.frames * 2, size_t(compare) * 4) == 0);
                }
                model.pulledFrames = true;
                model.frames += got;
            }
            break;
        }
        case 2: {  // one whole block
            budget -= QUILLMERE_BLOCK_FRAMES;
            int32_t order = renderNextBlock(out.data());
            if (!model.rendering) {
                check(order == -1);
                break;
            }
            check(order >= 0 && order <= 255);
            if (!model.pulledFrames && model.frames + QUILLMERE_BLOCK_FRAMES <= int64_t(reference.size() / 2))
                check(std::memcmp(out.data(), reference.data() + model.frames * 2, QUILLMERE_BLOCK_FRAMES * 4) == 0);
            model.pulledBlocks = true;
            model.frames += QUILLMERE_BLOCK_FRAMES;
            break;
        }
        case 3:
            renderStop();
            model.rendering = false;
            break;
        case 4:  // free and load again
            check(songFree(song));
            model.rendering = false;
            model.onDevice = false;
            song = songLoadMemory(module.data(), module.size());
            check(song != nullptr);   // the same bytes loaded before
            break;
        case 5:  // play on the null device; the output thread mixes from now on
            if (plays == MAX_PLAYS || budget < PLAY_PREFILL_FRAMES)
                break;
            plays++;
            budget -= PLAY_PREFILL_FRAMES;
            check(songPlay(song));
            model.rendering = false;
            model.onDevice = true;
            break;
        case 6:
            check(songStop(song));
            model.rendering = false;
            model.onDevice = false;
            break;
        case 7: {
            int32_t order = songGetOrder(song);
            check(order >= 0 && order <= 255);
            break;
        }
        case 8:  // without stream callbacks playback refuses (and stops what ran); a load puts them back
            setFileCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
            check(!songPlay(song));
            model.rendering = false;
            model.onDevice = false;
            check(songFree(song));
            song = songLoadMemory(module.data(), module.size());
            check(song != nullptr);
            break;
        case 9:  // null and negative arguments change nothing
            check(renderFrames(out.data(), -1 - int32_t(in.u8())) == -1);
            check(renderNextBlock(nullptr) == -1);
            check(renderFrames(nullptr, 0) == (model.rendering ? 0 : -1));
            check(!renderStart(nullptr));
            check(!songPlay(nullptr));
            check(!songStop(nullptr));
            check(!songFree(nullptr));
            check(songGetOrder(nullptr) == 0);
            check(songLoadMemory(nullptr, 0) == nullptr);
            break;
        case 10: {  // a load of a damaged copy beside the song in use
            std::vector<uint8_t> damaged = module;
            if (!damaged.empty()) {
                size_t at = in.u16() % damaged.size();
                damaged[at] = uint8_t(damaged[at] ^ (1 + in.u8()));
                damaged.resize(in.u8() % 2 ? damaged.size() : at);
            }
            if (Song* other = songLoadMemory(damaged.data(), damaged.size()))
                check(songFree(other));   // frees a song that is not rendering: our render goes on
            int32_t error = -1;
            quillmere_module* damagedModule = quillmere_module_load(damaged.data(), damaged.size(), &error);
            check((damagedModule != nullptr) == (error == QUILLMERE_OK));
            if (quillmere_player* player = quillmere_player_create(damagedModule)) {
                int32_t frames = int32_t(in.u16() % 3000);
                budget -= frames;
                int32_t got = quillmere_player_render(player, out.data(), frames);
                check(got >= 0 && got <= frames);   // fewer at the song's end
                quillmere_player_free(player);
            }
            quillmere_module_free(damagedModule);
            break;
        }
        case 12: {  // a jump to any order, also out of range
            int32_t order = int32_t(int16_t(in.u16()));
            bool taken = songJumpToOrder(song, order);
            if (!model.onDevice)
                check(!taken);
            break;
        }
        case 13:
            check(songSetPaused(song, in.u8() % 2 == 0) == model.onDevice);
            break;
        case 14: {
            uint32_t mask = uint32_t(in.u16()) | uint32_t(in.u16()) << 16;
            check(songSetMutedChannels(song, mask) == model.onDevice);
            break;
        }
        case 15: {
            SongStatus status{};
            bool answered = songGetStatus(song, &status);
            if (model.onDevice)
                check(answered && status.order >= 0 && status.heardFrames >= 0);
            check(!songGetStatus(nullptr, &status));
            break;
        }
        case 16:  // the duration scan: at any time, and it always ends
            check(songDuration(song) >= 0);
            break;
        default:  // the render's blocks again from the start, pulled in pieces
            check(renderStart(song));
            model = Model{};
            model.rendering = true;
            break;
        }
    }
    check(songFree(song));
    for (PlayerModel& p : players)
        quillmere_player_free(p.player);
    quillmere_module_free(shared);
    return 0;
}
