#pragma once
#include <cstdint>

#include "quillmere/quillmere.h"

#include "playback/player_object.h"

// What a player says of itself: where the song stands, how loud each channel is, its status.

// What a status shows of the song as it stood at the end of a block.
struct BlockFacts {
    BlockPlace place;
    int32_t subsong;
    uint32_t muted;   // the mute mask in force
    uint8_t levels[QUILLMERE_STATUS_CHANNELS];
};

// Where the song stands now, as a status shows it.
BlockPlace playerPlace(const Song* song, const PlayState* state);
// Per channel, its loudest voice now (0..255; a voice at full volume in the middle gives 255).
void playerLevels(const Song* song, const PlayState* state, uint8_t* levels, int32_t count);
// The facts of the block the player made last.
void playerBlockFacts(const quillmere_player* player, BlockFacts* facts);
// A status from a block's facts, the frame the next sound starts at and where the song ends (-1:
// not found yet). Of the player it reads only what stays while it plays (its module and behaviour
// set), so that a status of the block being heard may be filled while the output thread plays it.
void playerFillStatus(const quillmere_player* player, const BlockFacts& facts, int64_t frame, int64_t endFrame,
                      quillmere_status* status);
