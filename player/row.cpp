#include "mixer/voice.h"
#include "player/channel.h"
#include "player/effects.h"
#include "player/envelope.h"
#include "player/sequencer.h"
#include "player/voice_update.h"

namespace {

// What one row keeps while it runs through its channels.
struct RowState {
    bool jumpMark;   // a position jump in an earlier channel decides the order of a later break
};

// What the channel held when its turn came; a note delay puts it back.
struct HeldSound {
    int32_t period;
    int32_t volume;
    int32_t pan;
};

int32_t minInt(int32_t a, int32_t b) { return a < b ? a : b; }

// Moves the volume envelope to tick p, as if it had run there.
void setEnvelopePosition(Channel* ch, const Instrument* instrument, int32_t p)
{
    if (!(instrument->volumeFlags & ENVELOPE_ON))
        return;
    // Point counts beyond the stored points are read as the stored points.
    int32_t n = minInt(instrument->volumePointCount, ENVELOPE_STORED_POINTS);
    if (n < 1)
        return;
    const EnvPoint* points = instrument->volumePoints;
    int32_t j = 0;
    while (j <= n - 2 && p > points[j + 1].tick)
        j++;
    if (j > n - 2) {
        ch->volEnvPoint = n - 1;
        ch->volEnvValue = points[n - 1].value;
        ch->volEnvStopped = 1;
        return;
    }
    int64_t t0 = points[j].tick, y0 = points[j].value;
    int64_t t1 = points[j + 1].tick, y1 = points[j + 1].value;
    ch->volEnvStopped = 0;
    ch->volEnvTick = p;
    // Wide arithmetic: identical for values up to 64, defined for any stored value.
    ch->volEnvStep = t1 == t0 ? 0 : static_cast<int32_t>((y1 * 65536 - y0 * 65536) / (t1 - t0));
    ch->volEnvFrac = static_cast<int32_t>(y0 * 65536 + (p - t0) * static_cast<int64_t>(ch->volEnvStep));
    ch->volEnvPoint = j + 1;
    ch->volEnvValue = ch->volEnvFrac >> 16;
}

void extendedEffect(Song* song, Channel* ch, Sample* sample, uint8_t x, uint8_t sub, const HeldSound& held)
{
    switch (sub) {
    case 0x1:
        if (x != 0)
            ch->finePortaUpMemory = x;
        ch->period = saturateUnbounded(int64_t{ch->period} - ch->finePortaUpMemory * 4);
        break;
    case 0x2:
        if (x != 0)
            ch->finePortaDownMemory = x;
        ch->period = saturateUnbounded(int64_t{ch->period} + ch->finePortaDownMemory * 4);
        break;
    case 0x4:
        ch->waveControl = static_cast<uint8_t>((ch->waveControl & 0xF0) | x);
        break;
    case 0x5:
        // The sample record is shared: later notes of it change pitch on every channel.
        sample->finetune = static_cast<int8_t>(x);
        break;
    case 0x6:
        if (x == 0) {
            ch->patternLoopRow = song->row;
        } else {
            if (ch->patternLoopCount == 0)
                ch->patternLoopCount = x;
            else
                ch->patternLoopCount--;
            if (ch->patternLoopCount != 0)
                song->nextRow = ch->patternLoopRow;
        }
        break;
    case 0x7:
        ch->waveControl = static_cast<uint8_t>((ch->waveControl & 0x0F) | (x << 4));
        break;
    case 0x8:
        ch->pan = x * 16;
        ch->updateFlags |= UPDATE_PAN;
        break;
    case 0xA:
        if (x != 0)
            ch->fineVolumeSlideMemory = x;
        ch->volume = minInt(ch->volume + ch->fineVolumeSlideMemory, 64);
        ch->updateFlags |= UPDATE_VOLUME;
        break;
    case 0xB:
        if (x != 0)
            ch->fineVolumeSlideMemory = x;
        ch->volume -= ch->fineVolumeSlideMemory;
        if (ch->volume < 0)
            ch->volume = 0;
        ch->updateFlags |= UPDATE_VOLUME;
        break;
    case 0xD:
        // The delayed note starts later; until then the channel sounds as before the row.
        ch->updateFlags &= static_cast<uint8_t>(~(UPDATE_PITCH | UPDATE_VOLUME | UPDATE_PAN | UPDATE_TRIGGER));
        ch->period = held.period;
        ch->volume = held.volume;
        ch->pan = held.pan;
        break;
    case 0xE:
        song->patternDelayTicks = x * song->speed;
        break;
    default:
        break;   // E0x, E3x, E9x, ECx, EFx: nothing on tick 0
    }
}

void rowEffect(Song* song, Channel* ch, const Cell& cell, Sample* sample, const Instrument* instrument,
               RowState& state, const HeldSound& held)
{
    const uint8_t p = cell.param;
    const uint8_t hi = p >> 4;
    const uint8_t lo = p & 15;
    switch (cell.effect) {
    case 1:
        if (p != 0)
            ch->portaUpMemory = p;
        break;
    case 2:
        if (p != 0)
            ch->portaDownMemory = p;
        break;
    case 3:
        if (p != 0)
            ch->portaSpeed = p;
        ch->portaTarget = ch->notePeriod;
        ch->updateFlags &= static_cast<uint8_t>(~(UPDATE_PITCH | UPDATE_TRIGGER));
        break;
    case 4:
        if (hi != 0)
            ch->vibratoSpeed = hi;
        if (lo != 0)
            ch->vibratoDepth = lo;
        vibrato(ch);
        break;
    case 5:
        ch->portaTarget = ch->notePeriod;
        if (p != 0)
            ch->volumeSlideMemory = p;
        ch->updateFlags &= static_cast<uint8_t>(~(UPDATE_PITCH | UPDATE_TRIGGER));
        break;
    case 6:
        if (p != 0)
            ch->volumeSlideMemory = p;
        vibrato(ch);
        break;
    case 7:
        if (hi != 0)
            ch->tremoloSpeed = hi;
        if (lo != 0)
            ch->tremoloDepth = lo;
        break;
    case 8:
        ch->pan = p;
        ch->updateFlags |= UPDATE_PAN;
        break;
    case 9: {
        if (p != 0)
            ch->sampleOffsetMemory = p;
        uint32_t offset = static_cast<uint32_t>(ch->sampleOffsetMemory) * 256u;
        if (offset < sample->loopStart + sample->loopLength) {
            ch->voice->startOffset = offset;
        } else {
            ch->updateFlags &= static_cast<uint8_t>(~UPDATE_TRIGGER);
            ch->updateFlags |= UPDATE_RESTART;
        }
        break;
    }
    case 10:
        if (p != 0)
            ch->volumeSlideMemory = p;
        break;
    case 11:
        song->nextRow = 0;
        song->nextOrder = p >= song->songLength ? 0 : p;
        state.jumpMark = true;
        break;
    case 12:
        // Deliberately no upper limit: Cxx above 0x40 gives a volume above 64.
        ch->volume = p;
        ch->updateFlags |= UPDATE_VOLUME;
        break;
    case 13: {
        int32_t target = hi * 10 + lo;
        song->nextRow = target > 63 ? 0 : target;
        if (!state.jumpMark)
            song->nextOrder = song->order + 1;
        // A break on the last order goes to order 0, not to the restart position.
        if (song->nextOrder >= song->songLength)
            song->nextOrder = 0;
        break;
    }
    case 14:
        extendedEffect(song, ch, sample, lo, hi, held);
        break;
    case 15:
        if (p < 32)
            song->speed = p;
        else
            setBpm(song, p);
        break;
    case 16:
        song->globalVolume = minInt(p, 64);
        ch->updateFlags |= UPDATE_VOLUME;
        break;
    case 17:
        if (p != 0)
            song->globalVolumeSlideMemory = p;
        break;
    case 21:
        setEnvelopePosition(ch, instrument, p);
        break;
    case 25:
        if (p != 0) {
            ch->panSlideMemory = p;
            ch->updateFlags |= UPDATE_PAN;
        }
        break;
    case 27:
        if (p != 0) {
            ch->retrigVolumeMode = hi;
            ch->retrigInterval = lo;
        }
        break;
    case 29:
        if (p != 0) {
            ch->tremorOnTicks = static_cast<uint8_t>(hi + 1);
            ch->tremorOffTicks = static_cast<uint8_t>(lo + 1);
        }
        tremor(ch);
        break;
    case 33:
        if (hi == 1) {
            if (lo != 0)
                ch->extraFinePortaUpMemory = lo;
            ch->period = saturateUnbounded(int64_t{ch->period} - ch->extraFinePortaUpMemory);
        } else if (hi == 2) {
            if (lo != 0)
                ch->extraFinePortaDownMemory = lo;
            ch->period = saturateUnbounded(int64_t{ch->period} + ch->extraFinePortaDownMemory);
        }
        break;
    default:
        break;   // 0 acts on later ticks; 18, 19, 20 (key-off already taken), 22..24, 26, 28, 30.. nothing
    }
}

void channelRow(Song* song, Channel* ch, const Cell& cell, RowState& state)
{
    const bool portaRow = cell.effect == 3 || cell.effect == 5;
    const bool hasNote = cell.note != 0 && cell.note != NOTE_KEY_OFF;
    if (cell.instrument != 0 && !portaRow)
        ch->instrumentIndex = static_cast<uint8_t>(cell.instrument - 1);
    if (hasNote && !portaRow)
        ch->note = static_cast<uint8_t>(cell.note - 1);

    // Notes beyond the keymap (cell notes 97..254) select the dummy sample in this lookup.
    InstrumentLookup found = lookupInstrument(song, ch->instrumentIndex, ch->note);
    Instrument* instrument = found.instrument;
    Sample* sample = found.sample;

    const HeldSound held{ch->period, ch->volume, ch->pan};

    // The last tremolo offset of the previous row stays in the volume.
    if (ch->lastEffect == 7 && cell.effect != 7)
        ch->volume += ch->volumeDelta;

    ch->volumeDelta = 0;
    ch->lastEffect = cell.effect;
    ch->updateFlags = 0;

    if (hasNote) {
        ch->realNote = static_cast<uint8_t>(cell.note - 1 + sample->relativeNote);
        if (song->flags & SONG_FLAG_LINEAR)
            ch->notePeriod = 7680 - ch->realNote * 64 - sample->finetune / 2;
        else
            ch->notePeriod = amigaPeriod(ch->realNote, sample->finetune);
        if (!portaRow)
            ch->period = ch->notePeriod;
        ch->updateFlags |= UPDATE_TRIGGER;
    }

    ch->periodDelta = 0;
    ch->updateFlags |= UPDATE_PITCH | UPDATE_VOLUME;

    if (cell.instrument != 0)
        resetChannelInstrument(ch, sample);
    if (cell.volumeColumn != 0)
        applyVolumeColumn(ch, cell.volumeColumn);
    if (cell.note == NOTE_KEY_OFF || cell.effect == 20)
        ch->keyOff = 1;

    runEnvelopeStage(ch, instrument, true);
    rowEffect(song, ch, cell, sample, instrument, state, held);
    instrumentVibrato(ch, instrument);
    updateVoice(ch, sample, song);
}

}  // namespace

void processRow(Song* song)
{
    song->nextOrder = -1;
    song->nextRow = -1;
    const Cell* cells = currentRowCells(song);
    if (!cells)
        return;
    RowState state{false};
    int32_t channels = sequencerChannelCount(song);
    for (int32_t i = 0; i < channels; i++)
        channelRow(song, &channelTable[i], cells[i], state);
}
