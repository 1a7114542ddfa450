// The public player object: a song rendered block by block by a play state of its own. Requests
// (jump, mute) are taken up between blocks; frames come out of the current block in any count.
#include <cstring>

#include "quillmere/quillmere.h"

#include "playback/module_object.h"
#include "playback/output.h"
#include "playback/player_object.h"
#include "platform/platform.h"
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

// Hands out `frames` frames of the block stream to `out16` or `outFloat`.
int32_t render(quillmere_player* player, int16_t* out16, float* outFloat, int32_t frames)
{
    if (player == nullptr || frames < 0 || (out16 == nullptr && outFloat == nullptr && frames > 0))
        return -1;
    int32_t written = 0;
    while (written < frames) {
        if (player->used == PLAYER_BLOCK_FRAMES)
            nextBlock(player);
        int32_t n = PLAYER_BLOCK_FRAMES - player->used;
        if (n > frames - written)
            n = frames - written;
        size_t from = size_t(player->used) * 2, to = size_t(written) * 2;
        if (out16 != nullptr)
            std::memcpy(out16 + to, player->pcm + from, size_t(n) * 2 * sizeof(int16_t));
        else
            std::memcpy(outFloat + to, player->mix + from, size_t(n) * 2 * sizeof(float));
        player->used += n;
        written += n;
    }
    player->framesOut += frames;
    return frames;
}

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
    player->scan = moduleDuration(module);
    return player;
}

bool quillmere_player_set_compat(quillmere_player* player, int32_t compat)
{
    if (player == nullptr || (compat != QUILLMERE_COMPAT_EXACT && compat != QUILLMERE_COMPAT_FT2))
        return false;
    const SongDuration* scan = player->scan;
    playerStart(player, player->song, compat);
    player->scan = scan;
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
    const SongDuration* scan = player->scan;
    playerStart(player, player->song, player->compat);
    player->scan = scan;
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
    status->ended = status->end_frame >= 0 && status->frame >= status->end_frame;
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
