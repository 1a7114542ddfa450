// What every player does, on the device or in the host's hands: start, make a block, jump, and say
// where it is.
#include <cstring>

#include "mixer/voice.h"
#include "playback/player_object.h"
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
    player->compat = compat == BEHAVIOUR_FT2 ? BEHAVIOUR_FT2 : BEHAVIOUR_EXACT;
    resetSongState(song, behaviourFor(player->compat), &player->state);
    player->jumpOrder = -1;
    player->muteRequest = 0;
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
    startAtOrder(&player->state, player->firstOrder);
    player->state.repeatsLeft = player->repeats;
    applyChannelMute(&player->state, mute);
    player->jumpOrder = -1;
    player->muteRequest = mute;
    player->used = PLAYER_BLOCK_FRAMES;
    player->framesOut = 0;
    player->place = playerPlace(player->song, &player->state);
}

void playerMixBlock(quillmere_player* player, float* mix)
{
    std::memset(mix, 0, sizeof(float) * PLAYER_BLOCK_FRAMES * 2);
    playFrames(player->song, &player->state, mix, PLAYER_BLOCK_FRAMES);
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
    state->endFrame = -1;
}

BlockPlace playerPlace(const Song* song, const PlayState* state)
{
    bool inList = state->order >= 0 && state->order < SONG_MAX_ORDERS;
    return BlockPlace{state->order, inList ? song->orderTable[state->order] : 0, state->row, state->speed, state->bpm};
}

void playerLevels(const Song* song, const PlayState* state, uint8_t* levels, int32_t count)
{
    int32_t channels = song->channelCount < 0 ? 0 : song->channelCount > count ? count : song->channelCount;
    for (int32_t n = 0; n < count; n++) {
        int32_t level = 0;
        for (int32_t v = 0; n < channels && v < VOICE_MIX_COUNT; v++)
            if (voicePlaysFor(state, v, n) && state->voices[v].sample != nullptr) {
                int32_t sum = state->voices[v].leftVolume + state->voices[v].rightVolume;
                level = sum > level ? sum : level;
            }
        // A voice at full volume in the middle gives 128 in all: shown as 255.
        level *= 2;
        levels[n] = uint8_t(level > 255 ? 255 : level < 0 ? 0 : level);
    }
}
