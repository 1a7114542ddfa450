/*
 * Builds the Behaviour flag sets. The exact set is value-initialized, so every flag is false; the
 * FT2 set turns on the flags listed. behaviourForSet picks a maker function by number from a
 * table. behaviourFor falls back to the exact set for a number no set has. behaviourForSong then
 * clears finetuneSixteenths unless the song's tracker field begins with the FT2 name.
 */
#include "player/behaviour.h"

#include <cstring>

#include "song/song.h"

// A loaded song names the set its format plays by with the song layer's numbers.
static_assert(int32_t{SONG_BEHAVIOUR_EXACT} == int32_t{BEHAVIOUR_EXACT} && int32_t{SONG_BEHAVIOUR_FT2} == int32_t{BEHAVIOUR_FT2},
              "one numbering of the sets");

Behaviour behaviourExact() { return Behaviour{}; }

Behaviour behaviourFt2()
{
    Behaviour b{};
    b.keyOffFt2 = true;
    b.noteDelayFt2 = true;
    b.rowRepeatTicks = true;
    b.multiRetrigFt2 = true;
    b.tremorFt2 = true;
    b.tremoloFt2Waveforms = true;
    b.volumeColumnPortaIsPortaRow = true;
    b.ft2PanLaw = true;
    b.volumeColumnSlidesFt2 = true;
    b.fineVolumeSlideSeparateMemory = true;
    b.envelopePositionFt2 = true;
    b.panEnvelopeSustainHolds = true;
    b.noteRangeDrop = true;
    b.sampleOffsetPastEndStops = true;
    b.arpeggioFt2 = true;
    b.retrigE90 = true;
    b.tonePortaDirection = true;
    b.loneInstrumentPlayingSample = true;
    b.tickFramesRoundDown = true;
    b.loopRowCarriesOver = true;
    b.rowPastEndPlaysEmpty = true;
    b.periodWrapFt2 = true;
    b.jumpPastEndRestarts = true;
    b.vibratoFt2 = true;
    b.autoVibratoFt2 = true;
    b.tremoloVolumeFt2 = true;
    b.onePointEnvelopes = true;
    b.semitoneGridFt2 = true;
    b.finetuneFt2 = true;
    b.finetuneSixteenths = true;
    b.amigaFrequencyExact = true;
    return b;
}

Behaviour behaviourForSong(Behaviour behaviour, const Song* song)
{
    // Only the name's characters are compared, not its terminator, so any tracker field that
    // begins with them matches; a null song also loses finetuneSixteenths.
    static const char FT2_TRACKER[] = "FastTracker";
    if (song == nullptr || std::strncmp(song->tracker, FT2_TRACKER, sizeof FT2_TRACKER - 1) != 0)
        behaviour.finetuneSixteenths = false;
    return behaviour;
}

namespace {

// Each set by its number.
Behaviour (*const BEHAVIOUR_SETS[])() = {behaviourExact, behaviourFt2};
// Keeps the table and BEHAVIOUR_SET_COUNT the same length, so the range check in behaviourForSet
// guards every index.
static_assert(sizeof BEHAVIOUR_SETS / sizeof BEHAVIOUR_SETS[0] == BEHAVIOUR_SET_COUNT, "one maker for each set");

}  // namespace

bool behaviourForSet(int32_t set, Behaviour* out)
{
    if (set < 0 || set >= BEHAVIOUR_SET_COUNT || out == nullptr)
        return false;
    *out = BEHAVIOUR_SETS[set]();
    return true;
}

Behaviour behaviourFor(int32_t set)
{
    // The exact set is preset because behaviourForSet leaves `out` untouched for an unknown
    // number.
    Behaviour behaviour = behaviourExact();
    behaviourForSet(set, &behaviour);
    return behaviour;
}
