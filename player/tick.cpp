// The ticks of a row after its first: each channel's envelopes, its volume column, then each effect
// family plays its part of the cell.
#include "player/channel.h"
#include "player/envelope.h"
#include "player/flow.h"
#include "player/fx_pitch.h"
#include "player/fx_trigger.h"
#include "player/fx_volume.h"
#include "player/fx_wave.h"
#include "player/position.h"
#include "player/sequencer.h"
#include "player/voice_update.h"

void processTick(const Song* song, PlayState* state)
{
    const Cell* cells = currentRowCells(song, state);
    if (!cells)
        return;
    const Behaviour& b = state->behaviour;
    const int32_t tick = effectTick(state);
    const int32_t channels = sequencerChannelCount(song);
    for (int32_t i = 0; i < channels; i++) {
        Channel* ch = &state->channels[i];
        const Cell& cell = cells[i];
        InstrumentLookup found = lookupInstrument(song, ch->instrumentIndex, ch->note);
        ch->volumeDelta = 0;
        ch->periodDelta = 0;
        ch->updateFlags = 0;
        runEnvelopeStage(ch, found.instrument, false, b);
        volumeColumnTick(state, ch, cell);
        // Each family's tick part is a switch on the effect: most cells have none and skip them all.
        if (cell.effect != EFFECT_NONE) {
            pitchTick(state, ch, cell);
            waveTick(song, state, ch, cell, found.sample, tick);
            volumeTick(state, ch, cell);
            triggerTick(state, ch, cell, found.instrument, tick);
            flowTick(state, ch, cell, found.instrument, found.sample, tick);
        }
        triggerTickEnd(ch, b);
        instrumentVibrato(ch, found.instrument, b);
        updateVoice(state, ch, found.sample, song);
    }
}
