#pragma once
#include <cstdint>

#include "player/channel.h"
#include "song/song.h"

// The song clock: ticks, rows and orders, and the tempo that sets the frames of a tick.

// Puts the song at its start: speed, tempo and global volume from the file, order 0, row 0, and
// every channel of the table cleared and tied to its voice.
void resetSongState(Song* song);
// The frames of one tick at tempo `bpm`.
void setBpm(Song* song, int32_t bpm);
// The XM tick routine, installed as a song's tick function: a row on tick 0, effects on the others,
// then the move to the next row or order.
void xmTick(Song* song);
// What a channel takes from an instrument struck again: the sample's volume and pan, envelopes from
// their start, fadeout and instrument vibrato from zero.
void resetChannelInstrument(Channel* channel, const Sample* sample);
