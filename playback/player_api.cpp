// The public player object: a song rendered block by block by a play state of its own. Requests
// (jump, mute) are taken up between blocks; frames come out of the current block in any count.
#include <cstdint>
#include <cstring>

#include "quillmere/quillmere.h"

#include "playback/module_object.h"
#include "playback/output.h"
#include "playback/player_object.h"
#include "playback/player_status.h"
#include "playback/sets.h"
#include "platform/platform.h"
#include "player/duration.h"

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
    return player;
}

bool quillmere_player_set_compat(quillmere_player* player, int32_t compat)
{
    if (player == nullptr || !playbackSetKnown(compat))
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

void quillmere_player_free(quillmere_player* player)
{
    // Mended: a player freed while it plays on the device is taken off it first, so that the
    // output thread never mixes from freed memory.
    if (player != nullptr && outputPlayer() == player)
        outputStop();
    platformFree(player);
}

int32_t quillmere_player_render(quillmere_player* player, int16_t* out, int32_t frames)
{
    return playerPull(player, out, nullptr, frames);
}

int32_t quillmere_player_render_float(quillmere_player* player, float* out, int32_t frames)
{
    return playerPull(player, nullptr, out, frames);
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
    if (!(madeAlready && block == playerBlocksMade(player) - 1)) {
        // Not the block being handed out: the blocks before the one it lands in are run without
        // mixing, and that one is mixed as rendering would.
        playerSkipTo(player, block);
        if (playerBlocksMade(player) < block) {   // the song ended before: stand at its end
            player->framesOut = player->state.endFrame;
            player->used = PLAYER_BLOCK_FRAMES;
            return false;
        }
        playerMakeBlock(player, player->pcm);
    }
    player->used = int32_t(frame - block * PLAYER_BLOCK_FRAMES);
    player->framesOut = frame;
    return playerFramesBeforeEnd(player) > 0;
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

// A subsong as the header tells it.
static quillmere_subsong publicSubsong(const Subsong& found)
{
    return quillmere_subsong{found.firstOrder, found.frames, found.bounded, found.orderCount};
}

bool quillmere_module_get_subsong(const quillmere_module* module, int32_t index, quillmere_subsong* subsong)
{
    if (module == nullptr || subsong == nullptr || index < 0 || index >= moduleSubsongCount(module, BEHAVIOUR_FT2))
        return false;
    *subsong = publicSubsong(moduleSubsongs(module, BEHAVIOUR_FT2)[index]);
    return true;
}

int32_t quillmere_player_subsong_count(const quillmere_player* player)
{
    return player != nullptr && player->module != nullptr ? moduleSubsongCount(player->module, player->compat) : 0;
}

bool quillmere_player_get_subsong(const quillmere_player* player, int32_t index, quillmere_subsong* subsong)
{
    if (subsong == nullptr || index < 0 || index >= quillmere_player_subsong_count(player))
        return false;
    *subsong = publicSubsong(moduleSubsongs(player->module, player->compat)[index]);
    return true;
}

bool quillmere_player_select_subsong(quillmere_player* player, int32_t index)
{
    if (player == nullptr || !playerSelectSubsong(player, index))
        return false;
    playerRestart(player);
    return true;
}

bool quillmere_player_get_status(const quillmere_player* player, quillmere_status* status)
{
    if (player == nullptr || status == nullptr)
        return false;
    BlockFacts facts;
    playerBlockFacts(player, &facts);
    playerFillStatus(player, facts, player->framesOut, player->state.endFrame, status);
    return true;
}

bool quillmere_player_jump_to_order(quillmere_player* player, int32_t order)
{
    if (player == nullptr || order < 0 || order >= player->song->songLength)
        return false;
    playerRequestJump(player, order);
    return true;
}

bool quillmere_player_set_muted_channels(quillmere_player* player, uint32_t mask)
{
    if (player == nullptr)
        return false;
    player->muteRequest = mask;
    return true;
}
