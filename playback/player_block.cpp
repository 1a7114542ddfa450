// What every player does, for the host, on the device or for the 1.0 calls: start, take up
// requests, make a block, skip to a block, hand frames out, jump.
#include <cstring>

#include "mixer/voice.h"
#include "playback/clip.h"
#include "playback/module_object.h"
#include "playback/player_object.h"
#include "playback/player_status.h"
#include "playback/sets.h"
#include "player/clock.h"
#include "player/duration.h"
#include "player/play.h"
#include "player/position.h"
#include "player/voice_update.h"

void playerStart(quillmere_player* player, const Song* song, int32_t compat)
{
    player->song = song;
    player->scan = nullptr;
    player->module = nullptr;
    player->subsong = 0;
    player->firstOrder = 0;
    player->repeats = 0;
    player->compat = playbackSet(compat);
    resetSongState(song, behaviourFor(player->compat), &player->state);
    player->jumpOrder = -1;
    player->muteRequest = 0;
    // A full count means no block is in hand, so the first pull makes one.
    player->used = PLAYER_BLOCK_FRAMES;
    player->framesOut = 0;
    player->place = playerPlace(song, &player->state);
}

void playerRestart(quillmere_player* player)
{
    // The mask last asked for, even one not yet taken up by a block: a mute set just before a
    // restart or a seek holds from the start, as the seek's promise needs.
    uint32_t mute = player->muteRequest;
    resetSongState(player->song, behaviourFor(player->compat), &player->state);
    // The repeats and the mute are set after the reset and the start order, so the values the
    // reset leaves do not stand.
    startAtOrder(&player->state, player->firstOrder);
    player->state.repeatsLeft = player->repeats;
    applyChannelMute(&player->state, mute);
    // A jump still pending is dropped: the restart goes to the subsong's start instead.
    player->jumpOrder = -1;
    player->muteRequest = mute;
    player->used = PLAYER_BLOCK_FRAMES;
    player->framesOut = 0;
    player->place = playerPlace(player->song, &player->state);
}

void playerTakeRequests(quillmere_player* player)
{
    if (player->jumpOrder >= 0) {
        playerJump(player->song, &player->state, player->jumpOrder, player->jumpSpeed, player->jumpTempo,
                   player->jumpGlobalVolume);
        // The request is cleared once taken, so it is done once.
        player->jumpOrder = -1;
    }
    // The mute is applied only when the mask asked for differs from the one in force.
    if (player->muteRequest != player->state.muteMask)
        applyChannelMute(&player->state, player->muteRequest);
}

void playerMakeBlock(quillmere_player* player, int16_t* pcm)
{
    playerTakeRequests(player);
    std::memset(player->mix, 0, sizeof player->mix);
    // player->mix keeps the unrounded float frames after clipping, and playerPull hands these out
    // for float output.
    playFrames(player->song, &player->state, player->mix, PLAYER_BLOCK_FRAMES);
    clipToOutput(pcm, player->mix, PLAYER_BLOCK_FRAMES);
    // The place is taken after the block is played, so it gives where the song stands at the
    // block's end.
    player->place = playerPlace(player->song, &player->state);
}

// Counts whole blocks only: with mixedFrames at two and a half blocks, this gives 2.
int64_t playerBlocksMade(const quillmere_player* player) { return player->state.mixedFrames / PLAYER_BLOCK_FRAMES; }

void playerSkipTo(quillmere_player* player, int64_t block)
{
    // Play cannot run backwards, so a block already passed is reached again from the start.
    if (block < playerBlocksMade(player))
        playerRestart(player);
    playerTakeRequests(player);
    // The loop stops once the song's end is known (endFrame 0 or more), so fewer than `block`
    // blocks may have been made.
    while (playerBlocksMade(player) < block && player->state.endFrame < 0)
        skipPlayFrames(player->song, &player->state, PLAYER_BLOCK_FRAMES);
}

int64_t playerFramesBeforeEnd(const quillmere_player* player)
{
    int64_t end = player->state.endFrame;
    // For example, end -1 gives INT64_MAX; end 1000 with 400 frames out gives 600; with 1200
    // frames out it gives 0.
    return end < 0 ? INT64_MAX : end > player->framesOut ? end - player->framesOut : 0;
}

int32_t playerPull(quillmere_player* player, int16_t* out16, float* outFloat, int32_t frames)
{
    // Both buffers null is accepted only for a count of 0, which returns 0.
    if (player == nullptr || frames < 0 || (out16 == nullptr && outFloat == nullptr && frames > 0))
        return -1;
    int32_t written = 0;
    while (written < frames && playerFramesBeforeEnd(player) > 0) {
        if (player->used == PLAYER_BLOCK_FRAMES) {
            playerMakeBlock(player, player->pcm);
            player->used = 0;
        }
        // n is the least of three counts: the frames left in the block, those still wanted, and
        // those before the end. With 100, 30 and 10, n is 10.
        int32_t n = PLAYER_BLOCK_FRAMES - player->used;
        if (n > frames - written)
            n = frames - written;
        if (n > playerFramesBeforeEnd(player))
            n = int32_t(playerFramesBeforeEnd(player));
        // These are offsets in samples, two per stereo frame.
        size_t from = size_t(player->used) * 2, to = size_t(written) * 2;
        // When both buffers are given, only out16 is written.
        if (out16 != nullptr)
            std::memcpy(out16 + to, player->pcm + from, size_t(n) * 2 * sizeof(int16_t));
        else
            std::memcpy(outFloat + to, player->mix + from, size_t(n) * 2 * sizeof(float));
        player->used += n;
        // framesOut is what playerFramesBeforeEnd measures against the song's end.
        player->framesOut += n;
        written += n;
    }
    // This is below `frames` when the song's end came first.
    return written;
}

bool playerSelectSubsong(quillmere_player* player, int32_t index)
{
    // A player without a module has no subsongs to choose.
    if (player->module == nullptr || index < 0 || index >= moduleSubsongCount(player->module, player->compat))
        return false;
    player->subsong = index;
    // Only the start order changes here; playing moves there at the next playerRestart.
    player->firstOrder = moduleSubsongs(player->module, player->compat)[index].firstOrder;
    return true;
}

void playerRequestJump(quillmere_player* player, int32_t order)
{
    // -1 keeps the values in force when there is no scan, the order is out of range, or the scan
    // never reached that order.
    player->jumpSpeed = player->jumpTempo = player->jumpGlobalVolume = -1;
    if (player->scan != nullptr && order >= 0 && order < SONG_MAX_ORDERS && player->scan->orders[order].reached) {
        const OrderStart& start = player->scan->orders[order];
        player->jumpSpeed = start.speed;
        player->jumpTempo = start.bpm;
        player->jumpGlobalVolume = start.globalVolume;
    }
    // A negative order leaves jumpOrder below 0, which playerTakeRequests reads as no request.
    player->jumpOrder = order;
}

void playerJump(const Song* song, PlayState* state, int32_t order, int32_t speed, int32_t tempo, int32_t globalVolume)
{
    // As at the song's start: fresh channels; the notes still sounding fade out.
    resetChannels(state, song);
    for (int32_t v = 0; v < VOICE_MIX_COUNT; v++) {
        state->voices[v].actualVolume = 0;
        state->voices[v].leftVolume = 0;
        state->voices[v].rightVolume = 0;
    }
    // The counters are zeroed so that playing resumes at row 0, tick 0 of the order.
    state->nextOrder = order;
    state->nextRow = 0;
    state->carriedRow = 0;
    state->tick = 0;
    state->patternDelayTicks = 0;
    state->tickSamplesLeft = 0;
    if (speed >= 0)
        state->speed = speed;
    if (tempo >= 0)
        setBpm(state, tempo);
    if (globalVolume >= 0)
        state->globalVolume = globalVolume;
    playedRowsForgetFrom(&state->playedRows, order);
    // The end is looked for again; until it is found, playerFramesBeforeEnd gives INT64_MAX.
    state->endFrame = -1;
}
