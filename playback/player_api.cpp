// The public player object: a song rendered block by block by a play state of its own. Requests
// (jump, mute) are taken up between blocks; frames come out of the current block in any count.
#include <cstdint>
#include <cstring>

#include "quillmere/quillmere.h"

#include "playback/module_object.h"
#include "playback/output.h"
#include "playback/player_object.h"
#include "platform/platform.h"
#include "player/duration.h"
#include "player/play.h"
#include "player/voice_update.h"

namespace {

void takePlayerRequests(quillmere_player* player)
{
    if (player->jumpOrder >= 0) {
        playerJump(player->song, &player->state, player->jumpOrder, player->jumpSpeed, player->jumpTempo,
                   player->jumpGlobalVolume);
        player->jumpOrder = -1;
    }
    if (player->muteRequest != player->state.muteMask)
        applyChannelMute(&player->state, player->muteRequest);
}

void nextBlock(quillmere_player* player)
{
    takePlayerRequests(player);
    playerMixBlock(player, player->mix);
    clipToOutput(player->pcm, player->mix, PLAYER_BLOCK_FRAMES);
    player->place = playerPlace(player->song, &player->state);
    player->used = 0;
}

// Frames still to hand out before the song's end (after its repeats); INT64_MAX before the end is known.
int64_t framesBeforeEnd(const quillmere_player* player)
{
    int64_t end = player->state.endFrame;
    return end < 0 ? INT64_MAX : end > player->framesOut ? end - player->framesOut : 0;
}

// Hands out up to `frames` frames of the block stream to `out16` or `outFloat`, stopping at the end.
int32_t render(quillmere_player* player, int16_t* out16, float* outFloat, int32_t frames)
{
    if (player == nullptr || frames < 0 || (out16 == nullptr && outFloat == nullptr && frames > 0))
        return -1;
    int32_t written = 0;
    while (written < frames && framesBeforeEnd(player) > 0) {
        if (player->used == PLAYER_BLOCK_FRAMES)
            nextBlock(player);
        int32_t n = PLAYER_BLOCK_FRAMES - player->used;
        if (n > frames - written)
            n = frames - written;
        if (n > framesBeforeEnd(player))
            n = int32_t(framesBeforeEnd(player));
        size_t from = size_t(player->used) * 2, to = size_t(written) * 2;
        if (out16 != nullptr)
            std::memcpy(out16 + to, player->pcm + from, size_t(n) * 2 * sizeof(int16_t));
        else
            std::memcpy(outFloat + to, player->mix + from, size_t(n) * 2 * sizeof(float));
        player->used += n;
        player->framesOut += n;
        written += n;
    }
    return written;
}

// Blocks made since the start (the last of them is the one being handed out).
int64_t blocksMade(const quillmere_player* player) { return player->state.mixedFrames / PLAYER_BLOCK_FRAMES; }

}  // namespace

quillmere_player* quillmere_player_create(const quillmere_module* module)
{
    if (module == nullptr)
        return nullptr;
    quillmere_player* player = static_cast<quillmere_player*>(platformAlloc(sizeof(quillmere_player)));
    if (player == nullptr)
        return nullptr;
    // Files play as Fasttracker 2 plays them unless the host asks for the exact set.
    playerStart(player, moduleSong(module), BEHAVIOUR_FT2);
    player->module = module;
    player->scan = moduleDuration(module, player->compat);
    player->module = module;
    return player;
}

bool quillmere_player_set_compat(quillmere_player* player, int32_t compat)
{
    if (player == nullptr || (compat != QUILLMERE_COMPAT_EXACT && compat != QUILLMERE_COMPAT_FT2))
        return false;
    // Its subsong by the other set, where that set has as many; else the first.
    player->compat = compat;
    player->scan = player->module != nullptr ? moduleDuration(player->module, compat) : nullptr;
    if (player->module != nullptr && player->subsong >= moduleSubsongCount(player->module, compat))
        player->subsong = 0;
    player->firstOrder = player->module != nullptr ? moduleSubsongs(player->module, compat)[player->subsong].firstOrder : 0;
    playerRestart(player);
    return true;
}

int32_t quillmere_player_get_compat(const quillmere_player* player)
{
    return player == nullptr ? -1 : player->compat;
}

void quillmere_player_free(quillmere_player* player) { platformFree(player); }

int32_t quillmere_player_render(quillmere_player* player, int16_t* out, int32_t frames)
{
    return render(player, out, nullptr, frames);
}

int32_t quillmere_player_render_float(quillmere_player* player, float* out, int32_t frames)
{
    return render(player, nullptr, out, frames);
}

bool quillmere_player_restart(quillmere_player* player)
{
    if (player == nullptr)
        return false;
    playerRestart(player);
    return true;
}

bool quillmere_player_seek(quillmere_player* player, int64_t frame)
{
    if (player == nullptr || frame < 0)
        return false;
    const int64_t block = frame / PLAYER_BLOCK_FRAMES;
    const bool madeAlready = player->used < PLAYER_BLOCK_FRAMES || player->framesOut > 0;
    if (!(madeAlready && block == blocksMade(player) - 1)) {
        // Behind the block being handed out: from the start again. Then the blocks before the one
        // it lands in are run without mixing, and that one is mixed as rendering would.
        if (block < blocksMade(player))
            playerRestart(player);
        takePlayerRequests(player);
        while (blocksMade(player) < block && player->state.endFrame < 0)
            skipPlayFrames(player->song, &player->state, PLAYER_BLOCK_FRAMES);
        if (blocksMade(player) < block) {   // the song ended before: stand at its end
            player->framesOut = player->state.endFrame;
            player->used = PLAYER_BLOCK_FRAMES;
            return false;
        }
        nextBlock(player);
    }
    player->used = int32_t(frame - block * PLAYER_BLOCK_FRAMES);
    player->framesOut = frame;
    return framesBeforeEnd(player) > 0;
}

bool quillmere_player_seek_order(quillmere_player* player, int32_t order, int32_t row)
{
    if (player == nullptr || order < 0 || order >= player->song->songLength || row < 0)
        return false;
    int64_t frame = songFrameOfRow(player->song, player->state.behaviour, player->firstOrder, order, row);
    return frame >= 0 && quillmere_player_seek(player, frame);
}

bool quillmere_player_set_repeat(quillmere_player* player, int32_t count)
{
    if (player == nullptr || count < -1)
        return false;
    player->repeats = count;
    player->state.repeatsLeft = count;
    return true;
}

int32_t quillmere_module_subsong_count(const quillmere_module* module)
{
    return module != nullptr ? moduleSubsongCount(module, BEHAVIOUR_FT2) : 0;
}

bool quillmere_module_get_subsong(const quillmere_module* module, int32_t index, quillmere_subsong* subsong)
{
    if (module == nullptr || subsong == nullptr || index < 0 || index >= moduleSubsongCount(module, BEHAVIOUR_FT2))
        return false;
    const Subsong& found = moduleSubsongs(module, BEHAVIOUR_FT2)[index];
    *subsong = quillmere_subsong{found.firstOrder, found.frames, found.bounded, found.orderCount};
    return true;
}

bool quillmere_player_select_subsong(quillmere_player* player, int32_t index)
{
    if (player == nullptr || player->module == nullptr || index < 0 ||
        index >= moduleSubsongCount(player->module, player->compat))
        return false;
    player->subsong = index;
    player->firstOrder = moduleSubsongs(player->module, player->compat)[index].firstOrder;
    playerRestart(player);
    return true;
}

bool quillmere_player_get_status(const quillmere_player* player, quillmere_status* status)
{
    if (player == nullptr || status == nullptr)
        return false;
    std::memset(status, 0, sizeof *status);
    status->order = player->place.order;
    status->pattern = player->place.pattern;
    status->row = player->place.row;
    status->speed = player->place.speed;
    status->tempo = player->place.tempo;
    status->frame = player->framesOut;
    status->seconds = double(player->framesOut) / double(MIX_RATE);
    status->end_frame = player->state.endFrame;
    status->ended = framesBeforeEnd(player) == 0;
    status->subsong = player->subsong;
    status->duration_frames = player->module != nullptr
                                  ? moduleSubsongs(player->module, player->compat)[player->subsong].frames
                                  : -1;
    status->muted = player->state.muteMask;
    playerLevels(player->song, &player->state, status->levels, QUILLMERE_STATUS_CHANNELS);
    return true;
}

bool quillmere_player_jump_to_order(quillmere_player* player, int32_t order)
{
    if (player == nullptr || order < 0 || order >= player->song->songLength)
        return false;
    player->jumpSpeed = player->jumpTempo = player->jumpGlobalVolume = -1;
    if (player->scan != nullptr && player->scan->orders[order].reached) {
        const OrderStart& start = player->scan->orders[order];
        player->jumpSpeed = start.speed;
        player->jumpTempo = start.bpm;
        player->jumpGlobalVolume = start.globalVolume;
    }
    player->jumpOrder = order;
    return true;
}

bool quillmere_player_set_muted_channels(quillmere_player* player, uint32_t mask)
{
    if (player == nullptr)
        return false;
    player->muteRequest = mask;
    return true;
}
