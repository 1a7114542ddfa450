#include "player/fx_pitch.h"

#include "player/sequencer.h"
#include "player/voice_update.h"

namespace {

constexpr int32_t PORTA_UP_LOWEST_PERIOD = 56;   // the exact set's floor for 1xx

// The period as FT2's signed 16-bit register holds it.
int32_t signed16(int64_t value)
{
    return static_cast<int32_t>((static_cast<uint64_t>(value) + 0x8000u) & 0xFFFFu) - 0x8000;
}

// The target of a tone portamento is the cell's note; the note itself strikes nothing.
void aimTonePorta(Channel* channel)
{
    channel->portaTarget = channel->notePeriod;
    channel->updateFlags &= static_cast<uint8_t>(~(UPDATE_PITCH | UPDATE_TRIGGER));
}

// Rounded down, whatever the sign (a C++ division rounds towards zero).
int64_t floorDivide(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// With glissando (semitoneGridFt2) the voice plays the slid period rounded to the note's semitone
// grid; the channel's own period slides on smoothly underneath.
void glissandoRound(const PlayState* state, Channel* channel)
{
    if (!state->behaviour.semitoneGridFt2 || channel->glissando == 0)
        return;
    const bool linear = state->linearPeriods;
    const int32_t finetune = channel->finetune;
    const int32_t note = gridNote(linear, channel->period, finetune, state->behaviour);
    playPeriod(channel, linear, notePeriodOf(linear, note, finetune, state->behaviour));
    channel->updateFlags |= UPDATE_PITCH;
}

void tonePortaStep(const PlayState* state, Channel* channel)
{
    if (state->behaviour.tonePortaDirection)
        tonePortamentoFt2(channel);
    else
        tonePortamento(channel);
    glissandoRound(state, channel);
}

}  // namespace

void pitchRow(PlayState* state, Channel* ch, const Cell& cell, const Sample* sample)
{
    const Behaviour& b = state->behaviour;
    const uint8_t p = cell.effectValue;
    switch (cell.effect) {
    case EFFECT_PORTA_UP:
        if (p != 0)
            ch->portaUpMemory = p;
        break;
    case EFFECT_PORTA_DOWN:
        if (p != 0)
            ch->portaDownMemory = p;
        break;
    case EFFECT_FINE_PORTA_UP:
        if (p != 0)
            ch->finePortaUpMemory = p;
        ch->period = periodSlideUp(ch->period, ch->finePortaUpMemory * 4, b);
        break;
    case EFFECT_FINE_PORTA_DOWN:
        if (p != 0)
            ch->finePortaDownMemory = p;
        ch->period = periodSlideDown(ch->period, ch->finePortaDownMemory * 4, b);
        break;
    case EFFECT_EXTRA_FINE_PORTA_UP:
        if (p != 0)
            ch->extraFinePortaUpMemory = p;
        ch->period = periodSlideUp(ch->period, ch->extraFinePortaUpMemory, b);
        break;
    case EFFECT_EXTRA_FINE_PORTA_DOWN:
        if (p != 0)
            ch->extraFinePortaDownMemory = p;
        ch->period = periodSlideDown(ch->period, ch->extraFinePortaDownMemory, b);
        break;
    case EFFECT_TONE_PORTA:
        // Beside a volume-column portamento the FT2 set keeps the speed that column set.
        if (p != 0 && !(b.volumeColumnPortaIsPortaRow && cell.volumeCommand == VOLUME_TONE_PORTA))
            ch->portaSpeed = p;
        aimTonePorta(ch);
        glissandoRound(state, ch);
        break;
    case EFFECT_TONE_PORTA_VOLUME_SLIDE:
        aimTonePorta(ch);   // at the last speed; the slide is the volume's
        glissandoRound(state, ch);
        break;
    case EFFECT_SET_FINETUNE:
        // Later notes of the sample change pitch on every channel; the FT2 set tuned the note
        // beside it when it struck (struckFinetune).
        if (!b.finetuneFt2 && sample->id <= SONG_MAX_SAMPLES)
            state->finetunes[sample->id] = static_cast<int8_t>(p);
        break;
    case EFFECT_GLISSANDO:
        if (b.semitoneGridFt2)
            ch->glissando = static_cast<uint8_t>(p & 15);
        break;
    default:
        break;
    }
}

void pitchTick(const PlayState* state, Channel* ch, const Cell& cell)
{
    const Behaviour& b = state->behaviour;
    switch (cell.effect) {
    case EFFECT_PORTA_UP:
        ch->period = periodSlideUp(ch->period, ch->portaUpMemory * 4, b);
        if (!b.periodWrapFt2 && ch->period < PORTA_UP_LOWEST_PERIOD)
            ch->period = PORTA_UP_LOWEST_PERIOD;
        ch->periodDelta = 0;
        ch->updateFlags |= UPDATE_PITCH;
        break;
    case EFFECT_PORTA_DOWN:
        // The exact set deliberately has no upper limit; only the saturation keeps an endless slide
        // defined. FT2's register stops or wraps (periodWrapFt2).
        ch->period = periodSlideDown(ch->period, ch->portaDownMemory * 4, b);
        ch->periodDelta = 0;
        ch->updateFlags |= UPDATE_PITCH;
        break;
    case EFFECT_TONE_PORTA:
    case EFFECT_TONE_PORTA_VOLUME_SLIDE:
        ch->periodDelta = 0;
        tonePortaStep(state, ch);
        break;
    default:
        break;
    }
}

void pitchRowEnd(Channel* channel, bool struck, bool portaRow, const Behaviour& behaviour)
{
    if (behaviour.tonePortaDirection && struck && portaRow)
        channel->portaDirection = static_cast<int8_t>(channel->period > channel->portaTarget ? -1 : 1);
}

void tonePortaColumnRow(Channel* channel, uint8_t speed)
{
    if (speed != 0)
        channel->portaSpeed = speed;
    channel->portaTarget = channel->notePeriod;
    channel->updateFlags &= static_cast<uint8_t>(~UPDATE_TRIGGER);
}

void tonePortaColumnTick(const PlayState* state, Channel* channel) { tonePortaStep(state, channel); }

int32_t notePeriodOf(bool linear, int32_t note, int32_t finetune, const Behaviour& behaviour)
{
    if (behaviour.finetuneSixteenths)
        finetune = static_cast<int32_t>(floorDivide(finetune, 8) * 8);
    if (!linear)
        return amigaPeriod(note, finetune);
    return 7680 - note * 64 - finetune / 2;
}

int32_t struckFinetune(const Channel* channel, const Sample* sample, const Cell& cell, bool portaRow)
{
    if (cell.effect == EFFECT_SET_FINETUNE)
        return ((cell.effectValue & 15) - 8) * 16;
    return portaRow ? channel->finetune : sample->finetune;
}

int32_t gridNote(bool linear, int64_t period, int32_t finetune, const Behaviour& behaviour)
{
    int64_t note = 0;
    if (linear) {
        // Notes lie 64 periods apart: note n takes the periods from P(n) - 32 up to P(n) + 32, the
        // last excluded.
        note = floorDivide(notePeriodOf(true, 0, finetune, behaviour) - period + 31, 64);
    } else {
        // Amiga periods fall with the note: the first note at or above the period's pitch, or the
        // one below it where that is nearer or as near.
        while (note < GRID_HIGHEST_NOTE && notePeriodOf(false, static_cast<int32_t>(note), finetune, behaviour) > period)
            note++;
        if (note > 0) {
            const int64_t below = notePeriodOf(false, static_cast<int32_t>(note - 1), finetune, behaviour);
            const int64_t at = notePeriodOf(false, static_cast<int32_t>(note), finetune, behaviour);
            if (below - period <= period - at)
                note--;
        }
    }
    return static_cast<int32_t>(note < 0 ? 0 : note > GRID_HIGHEST_NOTE ? GRID_HIGHEST_NOTE : note);
}

int32_t arpeggioPeriodFt2(const PlayState* state, const Channel* channel, int32_t finetune, int32_t steps)
{
    const Behaviour& b = state->behaviour;
    const bool linear = state->linearPeriods;
    const int32_t note = gridNote(linear, channel->period, finetune, b) + steps;
    const int32_t period = notePeriodOf(linear, note, finetune, b);
    const int32_t highest = notePeriodOf(linear, GRID_HIGHEST_NOTE, 0, b);
    return b.arpeggioFt2 && period < highest ? highest : period;
}

void playPeriod(Channel* channel, bool linear, int32_t period)
{
    const int64_t delta = linear ? int64_t{channel->period} - period : int64_t{period} - channel->period;
    channel->periodDelta = wrap32(delta);
}

void tonePortamento(Channel* channel)
{
    const int64_t move = static_cast<int64_t>(channel->portaSpeed) * 4;
    if (channel->period < channel->portaTarget) {
        const int64_t next = channel->period + move;
        channel->period = next > channel->portaTarget ? channel->portaTarget : static_cast<int32_t>(next);
    } else if (channel->period > channel->portaTarget) {
        const int64_t next = channel->period - move;
        channel->period = next < channel->portaTarget ? channel->portaTarget : static_cast<int32_t>(next);
    }
    channel->updateFlags |= UPDATE_PITCH;
}

void tonePortamentoFt2(Channel* channel)
{
    const int64_t move = static_cast<int64_t>(channel->portaSpeed) * 4;
    if (channel->portaDirection < 0) {
        const int64_t next = channel->period - move;
        if (next <= channel->portaTarget) {
            channel->period = channel->portaTarget;
            channel->portaDirection = 1;
        } else {
            channel->period = static_cast<int32_t>(next);
        }
    } else {
        const int64_t next = channel->period + move;
        channel->period = next >= channel->portaTarget ? channel->portaTarget : static_cast<int32_t>(next);
    }
    channel->updateFlags |= UPDATE_PITCH;
}

int32_t periodSlideUp(int32_t period, int64_t amount, const Behaviour& behaviour)
{
    const int64_t p = int64_t{period} - amount;
    if (!behaviour.periodWrapFt2)
        return saturateUnbounded(p);
    const int32_t s = signed16(p);
    if (s < FT2_PERIOD_LOWEST)
        return FT2_PERIOD_LOWEST;
    if (s > FT2_PERIOD_HIGHEST)
        return FT2_PERIOD_HIGHEST;
    return s;
}

int32_t periodSlideDown(int32_t period, int64_t amount, const Behaviour& behaviour)
{
    const int64_t p = int64_t{period} + amount;
    if (!behaviour.periodWrapFt2)
        return saturateUnbounded(p);
    const int32_t s = signed16(p);
    // Past 32767 the register reads negative, below the limit: the slide goes on and wraps.
    if (s > FT2_PERIOD_HIGHEST)
        return FT2_PERIOD_HIGHEST;
    return s & 0xFFFF;
}
