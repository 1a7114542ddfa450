#pragma once
#include <cstdint>

#include "quillmere/quillmere.h"

#include "player/play_state.h"
#include "song/song.h"

// A player: one song played from its start by a play state of its own, block by block. The
// public player object is this record; the device and the 1.0 calls play one too.
constexpr int32_t PLAYER_BLOCK_FRAMES = QUILLMERE_BLOCK_FRAMES;

// Where the song stood at the end of the last block made: what a status reports.
struct BlockPlace {
    int32_t order, pattern, row, speed, tempo;
};

struct SongDuration;

struct quillmere_player {
    const Song* song;
    const SongDuration* scan;   // the song's scan, for the speed and tempo at each order; may be null
    const quillmere_module* module;   // null for the 1.0 calls' own players
    int32_t subsong;
    int32_t firstOrder;         // where the subsong it plays starts
    int32_t repeats;            // passes after the first: -1 for ever
    int32_t compat;             // the behaviour set it plays by (BehaviourSet), kept across restarts
    PlayState state;
    // Requests taken up at the next block: -1 for none.
    int32_t jumpOrder;
    int32_t jumpSpeed, jumpTempo, jumpGlobalVolume;   // -1: keep the one in force
    uint32_t muteRequest;
    // The block being mixed and, for the host's renders, its 16-bit frames (the device rounds
    // into its own buffer instead). The mix starts on 16 bytes, as the heap's blocks do.
    alignas(16) float mix[PLAYER_BLOCK_FRAMES * 2];
    int16_t pcm[PLAYER_BLOCK_FRAMES * 2];
    int32_t used;          // frames of `pcm` handed out already; PLAYER_BLOCK_FRAMES: none in hand
    int64_t framesOut;     // frames handed out since the start
    BlockPlace place;
};

// Sets `player` to play `song` from its start by the behaviour set `compat` (the record may hold
// anything before).
void playerStart(quillmere_player* player, const Song* song, int32_t compat);
// Puts the player back at the start of its subsong by its behaviour set, with its repeats and the
// mute mask asked for last, as created.
void playerRestart(quillmere_player* player);
// Takes up the jump and the mute mask asked for, as the next block would.
void playerTakeRequests(quillmere_player* player);
// Makes the player's next block: takes up its requests, mixes PLAYER_BLOCK_FRAMES frames into
// player->mix, rounds them into `pcm` and notes where the song stands.
void playerMakeBlock(quillmere_player* player, int16_t* pcm);
// Blocks made since the start of its subsong (a seek counts the blocks it passed).
int64_t playerBlocksMade(const quillmere_player* player);
// Brings the player to the start of block `block` of its subsong without mixing: from the start
// again when that block was made already; its requests are taken up before it moves on. It stops
// early at the song's end (playerBlocksMade then says where).
void playerSkipTo(quillmere_player* player, int64_t block);
// Hands out up to `frames` frames of the block stream to `out16` or `outFloat`, stopping at the
// song's end; returns how many, or -1 for a null player or buffer or a negative count.
int32_t playerPull(quillmere_player* player, int16_t* out16, float* outFloat, int32_t frames);
// Frames still to hand out before the song's end (after its repeats); INT64_MAX before the end is known.
int64_t playerFramesBeforeEnd(const quillmere_player* player);
// Makes subsong `index` of its module (by its behaviour set) the one it plays, from the next
// restart; false, and nothing changes, without such a subsong.
bool playerSelectSubsong(quillmere_player* player, int32_t index);
// Asks for a jump to the start of `order` at the next block, with the speed, tempo and global
// volume the song has when it first gets there (as they are, when its scan does not say).
void playerRequestJump(quillmere_player* player, int32_t order);
// Goes to the start of `order` as a jump does: fresh channels, the notes still sounding fade out;
// speed, tempo and global volume as given (below 0: as they are); the orders from there count as
// unplayed again for the song's end.
void playerJump(const Song* song, PlayState* state, int32_t order, int32_t speed, int32_t tempo, int32_t globalVolume);
