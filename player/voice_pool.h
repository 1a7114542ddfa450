#pragma once
#include <cstdint>

#include "mixer/voice.h"

// A play state's voices (PlayState::voices) are a pool its channels draw on: a channel plays on one
// voice at a time, and a new note may move it to another while the old note ramps out there. How
// voices are handed out is the pool's policy, set with the channels.

enum VoicePolicy : uint8_t {
    // Channel n owns voices n and n + CHANNEL_TABLE_SIZE. A note struck over a sounding one moves to
    // the other with the old voice's settings, and the old voice falls silent through the ramp.
    // The only policy the formats read so far need; new-note actions (IT) will bring their own.
    VOICE_POLICY_TWIN,
};

struct VoicePool {
    VoicePolicy policy;
    int8_t owner[VOICE_MIX_COUNT];   // the channel each voice plays for; -1: none
};

struct Channel;
struct PlayState;

// Sets the pool's policy and gives each of the first `channelCount` channels its first voice; the
// rest of the channel table gets none.
void resetVoicePool(PlayState* state, int32_t channelCount);
// The voice a note struck on `channel` starts on: `current` (the channel's voice) when it is silent,
// else the one the policy hands over, which takes `current`'s settings while `current` falls silent.
// The channel plays on the returned voice from then on.
Voice* voiceForNewNote(PlayState* state, Channel* channel, Voice* current);
