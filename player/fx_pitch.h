#pragma once
#include <cstdint>

#include "player/behaviour.h"
#include "player/channel.h"
#include "player/play_state.h"
#include "song/cell.h"

// The pitch effects: portamentos up and down (plain, fine, extra fine), tone portamento (3xx, its
// half of 5xy, and the volume column's), set finetune. Glissando is not played by either set: the
// tone portamento slides smoothly. Each marks what it changed in the channel's updateFlags.

// A row whose note is the target of a tone portamento rather than a note struck: 3xx, 5xy, and by
// the FT2 set (volumeColumnPortaIsPortaRow) the volume column's, unless the cell waits for a note
// delay.
inline bool tonePortaRow(const Cell& cell, const Behaviour& behaviour, bool delayed)
{
    return cell.effect == EFFECT_TONE_PORTA || cell.effect == EFFECT_TONE_PORTA_VOLUME_SLIDE ||
           (behaviour.volumeColumnPortaIsPortaRow && cell.volumeCommand == VOLUME_TONE_PORTA && !delayed);
}
// The cell's pitch effect on the row's first tick, and on each later tick.
void pitchRow(PlayState* state, Channel* channel, const Cell& cell, const Sample* sample);
void pitchTick(const PlayState* state, Channel* channel, const Cell& cell);
// At the row's end: the direction of a tone portamento is set when a note gives it its target
// (tonePortaDirection).
void pitchRowEnd(Channel* channel, bool struck, bool portaRow, const Behaviour& behaviour);

// The volume column's tone portamento: on the first tick the speed (`speed` 0 keeps the last) and
// the target, then a step on each later tick.
void tonePortaColumnRow(Channel* channel, uint8_t speed);
void tonePortaColumnTick(Channel* channel, const Behaviour& behaviour);

// One step of a tone portamento towards portaTarget, by the exact set: it lands on the target.
void tonePortamento(Channel* channel);
// By the FT2 set: in the direction set with the target; reaching it from below (in pitch) turns it
// downwards, so a later slide from below the target clamps to it at once.
void tonePortamentoFt2(Channel* channel);

// A period slid up (the pitch rises) or down by `amount`: by the exact set kept within +-2^30
// (saturateUnbounded). With periodWrapFt2 the period is FT2's 16-bit register, compared as a
// signed value: a slide up stops at 1..31999; a slide down stops at 31999 only where the sum
// reads 32000..32767, and past that reads negative, goes on and wraps at 65536. The result is
// kept as 0..65535.
constexpr int32_t FT2_PERIOD_LOWEST = 1;
constexpr int32_t FT2_PERIOD_HIGHEST = 31999;
int32_t periodSlideUp(int32_t period, int64_t amount, const Behaviour& behaviour);
int32_t periodSlideDown(int32_t period, int64_t amount, const Behaviour& behaviour);
