// What a player says of itself: the place, the channels' levels and the status the host reads,
// of the block it made last or, on the device, of the block being heard.
#include "playback/player_status.h"

#include <cstring>

#include "mixer/voice.h"
#include "playback/module_object.h"

BlockPlace playerPlace(const Song* song, const PlayState* state)
{
    bool inList = state->order >= 0 && state->order < SONG_MAX_ORDERS;
    return BlockPlace{state->order, inList ? song->orderTable[state->order] : 0, state->row, state->speed, state->bpm};
}

void playerLevels(const Song* song, const PlayState* state, uint8_t* levels, int32_t count)
{
    int32_t channels = song->channelCount < 0 ? 0 : song->channelCount > count ? count : song->channelCount;
    int32_t loudest[QUILLMERE_STATUS_CHANNELS] = {};
    // Each voice once: every status of every block asks for this, so not channels x voices.
    for (int32_t v = 0; v < VOICE_MIX_COUNT; v++) {
        const int32_t n = state->voicePool.owner[v];
        if (n >= 0 && n < channels && n < QUILLMERE_STATUS_CHANNELS && state->voices[v].sample != nullptr) {
            int32_t sum = state->voices[v].leftVolume + state->voices[v].rightVolume;
            loudest[n] = sum > loudest[n] ? sum : loudest[n];
        }
    }
    for (int32_t n = 0; n < count; n++) {
        // A voice at full volume in the middle gives 128 in all: shown as 255.
        int32_t level = n < QUILLMERE_STATUS_CHANNELS ? loudest[n] * 2 : 0;
        levels[n] = uint8_t(level > 255 ? 255 : level < 0 ? 0 : level);
    }
}

void playerBlockFacts(const quillmere_player* player, BlockFacts* facts)
{
    facts->place = player->place;
    facts->subsong = player->subsong;
    facts->muted = player->state.muteMask;
    playerLevels(player->song, &player->state, facts->levels, QUILLMERE_STATUS_CHANNELS);
}

void playerFillStatus(const quillmere_player* player, const BlockFacts& facts, int64_t frame, int64_t endFrame,
                      quillmere_status* status)
{
    std::memset(status, 0, sizeof *status);
    status->order = facts.place.order;
    status->pattern = facts.place.pattern;
    status->row = facts.place.row;
    status->speed = facts.place.speed;
    status->tempo = facts.place.tempo;
    status->frame = frame;
    status->seconds = double(frame) / double(MIX_RATE);
    status->end_frame = endFrame;
    status->ended = endFrame >= 0 && frame >= endFrame;
    status->subsong = facts.subsong;
    const bool known = player->module != nullptr && facts.subsong >= 0 &&
                       facts.subsong < moduleSubsongCount(player->module, player->compat);
    status->duration_frames = known ? moduleSubsongs(player->module, player->compat)[facts.subsong].frames : -1;
    status->muted = facts.muted;
    std::memcpy(status->levels, facts.levels, sizeof status->levels);
}
