#include "player/voice_pool.h"

#include "player/channel.h"
#include "player/play_state.h"

namespace {

// Both voices of every channel lie within the voices the mixer mixes.
static_assert(2 * CHANNEL_TABLE_SIZE == VOICE_MIX_COUNT, "every channel has two mixed voices");
int32_t twinIndex(int32_t index)
{
    return index < CHANNEL_TABLE_SIZE ? index + CHANNEL_TABLE_SIZE : index - CHANNEL_TABLE_SIZE;
}

}  // namespace

void resetVoicePool(PlayState* state, int32_t channelCount)
{
    VoicePool& pool = state->voicePool;
    pool.policy = VOICE_POLICY_TWIN;
    for (int32_t v = 0; v < VOICE_MIX_COUNT; v++) {
        const int32_t n = v % CHANNEL_TABLE_SIZE;
        pool.owner[v] = static_cast<int8_t>(n < channelCount ? n : -1);
    }
    for (int32_t n = 0; n < CHANNEL_TABLE_SIZE; n++)
        state->channels[n].voice = static_cast<int8_t>(n < channelCount ? n : -1);
}

Voice* voiceForNewNote(PlayState* state, Channel* channel, Voice* current)
{
    // VOICE_POLICY_TWIN, the only one.
    const int32_t t = twinIndex(current->index);
    // A voice whose number is corrupt has no twin in the table: it is simply reused.
    if (!current->sample || t < 0 || t >= VOICE_MIX_COUNT)
        return current;
    Voice* twin = &state->voices[t];
    *twin = *current;
    twin->index = t;
    current->actualVolume = 0;
    current->leftVolume = 0;
    current->rightVolume = 0;
    channel->voice = static_cast<int8_t>(t);
    return twin;
}
