#pragma once
#include <cstdint>

#include "player/channel.h"
#include "player/play_state.h"
#include "song/song.h"

// The song clock: ticks, rows and orders, and the tempo that sets the frames of a tick.

// Puts `state` at the song's start: speed, tempo and global volume from the file, order 0, row 0,
// every channel cleared and tied to its voice, every voice at rest, finetunes as loaded, nothing
// muted, nothing played yet, the exact behaviour set.
void resetSongState(const Song* song, PlayState* state);
// The frames of one tick at tempo `bpm`.
void setBpm(PlayState* state, int32_t bpm);
// One tick of the song: a row on tick 0, effects on the others, then the move to the next row or
// order.
void xmTick(const Song* song, PlayState* state);
// Clears channels 0..count-1 as at the song's start, each tied to its own voice (the rest to none).
void resetChannels(PlayState* state, int32_t count);
// What a channel takes from an instrument struck again: the sample's volume and pan, envelopes from
// their start, fadeout and instrument vibrato from zero.
void resetChannelInstrument(Channel* channel, const Sample* sample);
// The same, but with `keepKeyOff` only the sample's volume and pan come back: the key-off, its
// fade-out and the envelopes go on (FT2 set: an instrument number beside a key-off).
void resetChannelInstrumentKeepingKeyOff(Channel* channel, const Sample* sample, bool keepKeyOff);
// A key-off as the FT2 set plays it: the envelopes release, the fade-out runs, and without a volume
// envelope the channel's volume drops to 0 (an ordinary volume, which a later one brings back).
void keyOffFt2(Channel* channel, const Instrument* instrument);
