#pragma once
#include <cstdint>

#include "player/behaviour.h"
#include "player/channel.h"
#include "player/play_state.h"
#include "song/cell.h"

// The pitch effects: portamentos up and down (plain, fine, extra fine), tone portamento (3xx, its
// half of 5xy, and the volume column's), glissando, set finetune, and the semitone grid arpeggio
// and glissando round to. Glissando is played by the FT2 set only (semitoneGridFt2); the exact set's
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

// The period of a transposed note (0-based) at a finetune (-128..127, 128ths of a semitone) on the
// song's scale. Linear: 7680 - 64 * note - finetune / 2; with finetuneSixteenths the finetune counts in
// 16ths of a semitone, 4 periods each (its lower three bits dropped). Amiga: amigaPeriod, likewise.
int32_t notePeriodOf(bool linear, int32_t note, int32_t finetune, const Behaviour& behaviour);
// The finetune a struck note plays with (finetuneFt2): the channel's for a tone portamento's
// target, else the sample's; an E5x beside the note sets it to (x - 8) * 16.
int32_t struckFinetune(const Channel* channel, const Sample* sample, const Cell& cell, bool portaRow);
// The note (0..GRID_HIGHEST_NOTE) of the semitone grid at `finetune` nearest to `period`: a period
// half-way between two notes goes to the lower one (semitoneGridFt2).
constexpr int32_t GRID_HIGHEST_NOTE = 96;
int32_t gridNote(bool linear, int64_t period, int32_t finetune, const Behaviour& behaviour);
// The period an FT2 arpeggio step plays: `steps` semitones above gridNote of the channel's period,
// never above note 96 without finetune (arpeggioFt2).
int32_t arpeggioPeriodFt2(const PlayState* state, const Channel* channel, int32_t finetune, int32_t steps);
// Sets periodDelta so that the voice plays `period` while the channel's period stays as it is (a
// linear period sounds as period - periodDelta, an Amiga one as period + periodDelta).
void playPeriod(Channel* channel, bool linear, int32_t period);

// The volume column's tone portamento: on the first tick the speed (`speed` 0 keeps the last) and
// the target, then a step on each later tick.
void tonePortaColumnRow(Channel* channel, uint8_t speed);
void tonePortaColumnTick(const PlayState* state, Channel* channel);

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
