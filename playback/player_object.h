#pragma once
#include <cstdint>

#include "quillmere/quillmere.h"

#include "player/play_state.h"
#include "song/song.h"

// A player: one song played from its start by a play state of its own, block by block. The
// public player object is this record; playback on the device plays one too.
constexpr int32_t PLAYER_BLOCK_FRAMES = QUILLMERE_BLOCK_FRAMES;
static_assert(int32_t{BEHAVIOUR_EXACT} == int32_t{QUILLMERE_COMPAT_EXACT} && int32_t{BEHAVIOUR_FT2} == int32_t{QUILLMERE_COMPAT_FT2},
              "the public behaviour set numbers");

// Where the song stood at the end of the last block made: what a status reports.
struct BlockPlace {
    int32_t order, pattern, row, speed, tempo;
};

struct SongDuration;

struct quillmere_player {
    const Song* song;
    const SongDuration* scan;   // the song's scan, for the speed and tempo at each order; may be null
    const quillmere_module* module;   // null for the driver's own player
    int32_t subsong;
    int32_t firstOrder;         // where the subsong it plays starts
    int32_t repeats;            // passes after the first: -1 for ever
    int32_t compat;             // the behaviour set it plays by (BehaviourSet), kept across restarts
    PlayState state;
    // Requests taken up at the next block: -1 for none.
    int32_t jumpOrder;
    int32_t jumpSpeed, jumpTempo, jumpGlobalVolume;   // -1: keep the one in force
    uint32_t muteRequest;
    // The block being handed out: its mixed floats and their 16-bit frames.
    float mix[PLAYER_BLOCK_FRAMES * 2];
    int16_t pcm[PLAYER_BLOCK_FRAMES * 2];
    int32_t used;          // frames of the block handed out already
    int64_t framesOut;     // frames handed out since the start
    BlockPlace place;
};

// Sets `player` to play `song` from its start by the behaviour set `compat` (the record may hold
// anything before).
void playerStart(quillmere_player* player, const Song* song, int32_t compat);
// Puts the player back at the start of its subsong by its behaviour set, with its repeats and the
// mute mask asked for last, as created.
void playerRestart(quillmere_player* player);
// Mixes the player's next block into `mix` (cleared first), PLAYER_BLOCK_FRAMES frames.
void playerMixBlock(quillmere_player* player, float* mix);
// Goes to the start of `order` as a jump does: fresh channels, the notes still sounding fade out;
// speed, tempo and global volume as given (below 0: as they are); the orders from there count as
// unplayed again for the song's end.
void playerJump(const Song* song, PlayState* state, int32_t order, int32_t speed, int32_t tempo, int32_t globalVolume);
// Where the song stands now, as a status shows it.
BlockPlace playerPlace(const Song* song, const PlayState* state);
// Per channel, its loudest voice now (0..255; a voice at full volume in the middle gives 255).
void playerLevels(const Song* song, const PlayState* state, uint8_t* levels, int32_t count);
