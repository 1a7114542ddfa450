#pragma once
#include <cstdint>

#include "player/behaviour.h"
#include "player/channel.h"
#include "player/play_state.h"
#include "song/cell.h"

// The volume and pan effects: set volume, volume slides (plain, fine, the halves of 5xy and 6xy),
// global volume and its slide, set pan, pan slide, the envelopes' position; and the volume column,
// whose vibrato and tone portamento are the wave's and the pitch's.

// The cell's volume effect on the row's first tick, and on each later tick.
void volumeRow(PlayState* state, Channel* channel, const Cell& cell, const Instrument* instrument);
void volumeTick(PlayState* state, Channel* channel, const Cell& cell);

// Whether the volume column gives the channel a volume on a row's first tick.
inline bool volumeColumnSetsVolume(VolumeCommand command)
{
    return command == VOLUME_SET || command == VOLUME_FINE_SLIDE_DOWN || command == VOLUME_FINE_SLIDE_UP;
}
// The volume column on a row's first tick, whatever the set.
void applyVolumeColumn(Channel* channel, VolumeCommand command, uint8_t value);
// The same by `behaviour` (volumeColumnSlidesFt2: its slides wait for the later ticks).
inline void applyVolumeColumnRow(Channel* channel, VolumeCommand command, uint8_t value, const Behaviour& behaviour)
{
    if (behaviour.volumeColumnSlidesFt2 && (command == VOLUME_SLIDE_DOWN || command == VOLUME_SLIDE_UP ||
                                           command == VOLUME_PAN_SLIDE_LEFT || command == VOLUME_PAN_SLIDE_RIGHT))
        return;
    // FT2 set: Ax and Bx with x = 0 keep the vibrato's memories.
    if (behaviour.vibratoFt2 && value == 0 && (command == VOLUME_VIBRATO_SPEED || command == VOLUME_VIBRATO))
        return;
    applyVolumeColumn(channel, command, value);
}
// The volume column on each tick after the first.
void volumeColumnTick(const PlayState* state, Channel* channel, const Cell& cell);
