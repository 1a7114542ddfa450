#include "song/song.h"

#include "platform/platform.h"

namespace {

// Deliberate: striking the stand-in sets the channel's pan to its 0, as a missing XM sample always has.
constexpr Sample standInSample()
{
    Sample sample{};
    sample.defaultPanOn = true;
    return sample;
}

}  // namespace

constinit const Sample dummySample = standInSample();
const Instrument dummyInstrument{};

InstrumentLookup lookupInstrument(const Song* song, int32_t instrumentIndex, int32_t note)
{
    if (instrumentIndex < 0 || instrumentIndex >= song->instrumentCount)
        return {&dummyInstrument, &dummySample};
    const Instrument* instrument = &song->instruments[instrumentIndex];
    // Our choice for notes the keymap does not cover and keys without a sample: the dummy sample.
    if (note < 0 || note >= INSTRUMENT_KEYMAP_SIZE)
        return {instrument, &dummySample};
    uint8_t slot = instrument->keymap[note];
    if (slot >= INSTRUMENT_MAX_SAMPLES)
        return {instrument, &dummySample};
    const Sample* sample = instrument->samples[slot];
    return {instrument, sample ? sample : &dummySample};
}

void finishSampleLoop(Sample* sample)
{
    if (!sample->data)
        return;
    uint32_t end = sample->loopStart + sample->loopLength;
    if (sample->loopMode == LOOP_PINGPONG)
        sample->data[end] = sample->data[end - 1];
    else if (sample->loopMode == LOOP_FORWARD)
        sample->data[end] = sample->data[sample->loopStart];
}

void releaseSong(Song* song)
{
    if (!song)
        return;
    if (song->instruments) {
        for (int32_t i = 0; i < song->instrumentCount; i++) {
            Instrument* instrument = &song->instruments[i];
            for (int32_t j = 0; j < instrument->sampleCount && j < INSTRUMENT_MAX_SAMPLES; j++) {
                const Sample* sample = instrument->samples[j];
                if (!sample || sample == &dummySample)
                    continue;
                platformFree(sample->data);
                platformFree(const_cast<Sample*>(sample));   // the song owns every sample but the stand-in
            }
        }
        platformFree(song->instruments);
    }
    if (song->patterns) {
        for (int32_t i = 0; i < song->patternCount; i++)
            platformFree(song->patterns[i].cells);
        platformFree(song->patterns);
    }
    platformFree(song);
}
