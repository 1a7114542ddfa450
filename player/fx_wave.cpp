#include "player/fx_wave.h"

#include <cmath>
#include <cstdint>

#include "player/fx_pitch.h"
#include "player/maths.h"
#include "player/sequencer.h"
#include "player/voice_update.h"

namespace {

constexpr double WAVE_SINE_FACTOR = 0.049087375;   // near pi/64, not pi/64 itself
constexpr int32_t ARPEGGIO_LOWEST_PERIOD = 1536;   // linear period of note 96 without finetune

int32_t sineWaveComputed(int32_t position)
{
    const double angle = static_cast<double>(2 * static_cast<int64_t>(position)) * WAVE_SINE_FACTOR;
    return static_cast<int32_t>(std::nearbyint(std::fabs(sineHelper(angle)) * 256.0));
}

// The exact sine costs microseconds and a wave position takes 64 values: each is computed once, on
// first use. A slot holds the value plus 1, so 0 marks one not yet filled (see loadSlot).
constexpr int32_t SINE_TABLE_FIRST = -64;
constexpr int32_t SINE_TABLE_END = 64;
int32_t sineTable[SINE_TABLE_END - SINE_TABLE_FIRST];

int32_t sineWave(int32_t position)
{
    return keptValue<int32_t, SINE_TABLE_FIRST, 1>(sineTable, position,
                                                   [](int64_t p) { return sineWaveComputed(int32_t(p)); });
}

int32_t rampWave(int32_t position)
{
    const int64_t p = position;
    return wrap32(p >= 0 ? p * 8 : 255 - (p + 32) * 8);
}

// One step of an 8-bit waveform position: the sum wraps in 8 bits, then folds back into -32..31.
int8_t advancePosition(int8_t position, uint8_t speed)
{
    int32_t next = static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint8_t>(position) + speed));
    if (next > 31)
        next -= 64;
    return static_cast<int8_t>(next);
}

int32_t tremoloWaveformFt2(int32_t selector, int32_t position, int32_t vibratoPosition)
{
    switch (selector & 3) {
    case 0: return sineWave(position);
    case 1: {
        const int32_t magnitude = (position & 31) * 8;
        return vibratoPosition < 0 ? 255 - magnitude : magnitude;
    }
    default: return 255;   // 2, and 3 which is square here too
    }
}

void arpeggio(const Song* song, const PlayState* state, Channel* ch, const Sample* sample, uint8_t p, int32_t tick)
{
    if (p == 0)
        return;
    // FT2 set: the phase counts from the row's end, so the order of the notes depends on the speed.
    const int32_t phase = state->behaviour.arpeggioFt2 && state->speed > tick ? (state->speed - tick) % 3 : tick % 3;
    if (phase != 0) {
        const int32_t x = phase == 1 ? p >> 4 : p & 15;
        if (state->behaviour.semitoneGridFt2)
            playPeriod(ch, song->linearPeriods, arpeggioPeriodFt2(state, ch, ch->finetune, x));
        else if (song->linearPeriods) {
            ch->periodDelta = x * 64;
            // FT2 set: no arpeggio note above note 96 without finetune (period 1536).
            if (state->behaviour.arpeggioFt2 && int64_t{ch->period} - ch->periodDelta < ARPEGGIO_LOWEST_PERIOD)
                ch->periodDelta = ch->period - ARPEGGIO_LOWEST_PERIOD;
        } else
            ch->periodDelta = amigaPeriod(ch->realNote + x, sampleFinetune(state, sample)) -
                              amigaPeriod(ch->realNote, sampleFinetune(state, sample));
    }
    ch->updateFlags |= UPDATE_PITCH;
}

}  // namespace

void waveRow(Channel* ch, const Cell& cell, const Behaviour& behaviour)
{
    // FT2 set: the row's first tick plays the held offset (row.cpp) instead of the wave here.
    const bool computeOnFirstTick = !behaviour.vibratoFt2;
    const uint8_t p = cell.effectValue;
    const uint8_t hi = p >> 4;
    const uint8_t lo = p & 15;
    switch (cell.effect) {
    case EFFECT_VIBRATO:
        if (hi != 0)
            ch->vibratoSpeed = hi;
        if (lo != 0)
            ch->vibratoDepth = lo;
        if (computeOnFirstTick)
            vibrato(ch);
        break;
    case EFFECT_VIBRATO_VOLUME_SLIDE:
        if (computeOnFirstTick)
            vibrato(ch);   // at the last speed and depth; the slide is the volume's
        break;
    case EFFECT_TREMOLO:
        if (hi != 0)
            ch->tremoloSpeed = hi;
        if (lo != 0)
            ch->tremoloDepth = lo;
        break;
    case EFFECT_VIBRATO_WAVEFORM:
        ch->waveControl = static_cast<uint8_t>((ch->waveControl & 0xF0) | lo);
        break;
    case EFFECT_TREMOLO_WAVEFORM:
        ch->waveControl = static_cast<uint8_t>((ch->waveControl & 0x0F) | (lo << 4));
        break;
    default:
        break;   // arpeggio acts on the later ticks only
    }
}

void waveTick(const Song* song, const PlayState* state, Channel* ch, const Cell& cell, const Sample* sample,
              int32_t tick)
{
    switch (cell.effect) {
    case EFFECT_ARPEGGIO:
        arpeggio(song, state, ch, sample, cell.effectValue, tick);
        break;
    case EFFECT_VIBRATO:
    case EFFECT_VIBRATO_VOLUME_SLIDE:
        vibratoTick(ch);
        break;
    case EFFECT_TREMOLO:
        tremolo(ch, state->behaviour.tremoloFt2Waveforms);
        break;
    default:
        break;
    }
}

void vibratoColumnSpeed(Channel* channel, uint8_t speed) { channel->vibratoSpeed = speed; }

void vibratoColumnDepth(Channel* channel, uint8_t depth) { channel->vibratoDepth = depth; }

void vibratoColumnTick(Channel* channel, uint8_t depth, const Behaviour& behaviour)
{
    if (!behaviour.vibratoFt2)
        channel->vibratoDepth = depth;
    vibratoTick(channel);
}

int32_t vibratoWaveform(int32_t selector, int32_t position)
{
    switch (selector & 3) {
    case 0: return sineWave(position);
    case 1: return rampWave(position);
    default: return 255;   // 2, and 3 which is square for vibrato
    }
}

int32_t tremoloWaveform(int32_t selector, int32_t position)
{
    switch (selector & 3) {
    case 1: return rampWave(position);
    case 2: return 255;
    default: return sineWave(position);   // 0, and 3 which is sine for tremolo
    }
}

void vibrato(Channel* channel)
{
    const int32_t w = vibratoWaveform(channel->waveControl & 3, channel->vibratoPos);
    const int32_t d = ((w * channel->vibratoDepth) >> 5) & ~3;
    // The sign comes from the half-cycle of the position, never from the waveform.
    channel->periodDelta = channel->vibratoPos >= 0 ? -d : d;
    channel->vibratoOffset = channel->periodDelta;
    channel->updateFlags |= UPDATE_PITCH;
}

void vibratoTick(Channel* channel)
{
    vibrato(channel);
    channel->vibratoPos = advancePosition(channel->vibratoPos, channel->vibratoSpeed);
}

void tremolo(Channel* channel, bool ft2Waveforms)
{
    const int32_t w = ft2Waveforms
                          ? tremoloWaveformFt2((channel->waveControl >> 4) & 3, channel->tremoloPos, channel->vibratoPos)
                          : tremoloWaveform((channel->waveControl >> 4) & 3, channel->tremoloPos);
    int64_t d = (w * channel->tremoloDepth) >> 6;
    const int64_t volume = channel->volume;
    if (channel->tremoloPos >= 0) {
        if (volume + d > 64)
            d = 64 - volume;
        channel->volumeDelta = wrap32(d);
    } else {
        if (volume - d < 0)
            d = volume;
        channel->volumeDelta = wrap32(-d);
    }
    channel->tremoloPos = advancePosition(channel->tremoloPos, channel->tremoloSpeed);
    channel->updateFlags |= UPDATE_VOLUME;
}
