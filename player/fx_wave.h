#pragma once
#include <cstdint>

#include "player/behaviour.h"
#include "player/channel.h"
#include "player/play_state.h"
#include "song/cell.h"
#include "song/song.h"

// The wave effects: vibrato (4xy, its half of 6xy, the volume column's speed and depth), tremolo,
// their waveforms, and arpeggio. The instrument's own vibrato runs with its envelopes
// (player/envelope.h).

inline bool isVibratoEffect(uint8_t effect) { return effect == EFFECT_VIBRATO || effect == EFFECT_VIBRATO_VOLUME_SLIDE; }

// Before the cell plays, `struck` when it strikes a note. The exact set keeps the last tremolo
// offset of the previous row in the volume when the tremolo ends (tremoloVolumeFt2: the volume
// stays as it was). FT2 set (vibratoFt2): the vibrato offset held for the row's first tick goes
// back to 0 after a row of 4xy/6xy, on a struck note, and on a row without a vibrato.
inline void waveRowStart(Channel* channel, const Cell& cell, bool struck, const Behaviour& behaviour)
{
    if (behaviour.vibratoFt2) {
        const bool vibratoRow = isVibratoEffect(cell.effect);
        if (struck || (isVibratoEffect(channel->lastEffect) && !vibratoRow) ||
            (!vibratoRow && cell.volumeCommand != VOLUME_VIBRATO))
            channel->vibratoOffset = 0;
    }
    if (!behaviour.tremoloVolumeFt2 && channel->lastEffect == EFFECT_TREMOLO && cell.effect != EFFECT_TREMOLO)
        channel->volume += channel->volumeDelta;
    channel->lastEffect = cell.effect;
}
// The cell's wave effect on the row's first tick, and on each later tick (`tick` counted from the
// row's start).
void waveRow(Channel* channel, const Cell& cell, const Behaviour& behaviour);
void waveTick(const Song* song, const PlayState* state, Channel* channel, const Cell& cell, const Sample* sample,
              int32_t tick);

// The volume column's vibrato: its speed, or its depth (then a step on each later tick; by the
// exact set at the column's depth, by the FT2 set at the channel's).
void vibratoColumnSpeed(Channel* channel, uint8_t speed);
void vibratoColumnDepth(Channel* channel, uint8_t depth);
void vibratoColumnTick(Channel* channel, uint8_t depth, const Behaviour& behaviour);

// The vibrato's offset at its position, and a tick of it (the offset, then the position moves on).
void vibrato(Channel* channel);
void vibratoTick(Channel* channel);
// With `ft2Waveforms` waveform 3 is a square and the ramp turns with the vibrato position.
void tremolo(Channel* channel, bool ft2Waveforms);

// Waveform value 0..256 for a position -32..31 and selector 0..3 (vibrato or tremolo table).
int32_t vibratoWaveform(int32_t selector, int32_t position);
int32_t tremoloWaveform(int32_t selector, int32_t position);
