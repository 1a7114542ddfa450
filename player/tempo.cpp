#include "player/tempo.h"

#include <cmath>

#include "mixer/voice.h"

namespace {

// Single-precision 0.4 and 0.001, kept to all digits: the frame counts depend on them.
constexpr double CLOCK_TEMPO_FACTOR = 0.4000000059604645;
constexpr double CLOCK_MS_FACTOR = 0.0010000000474974513;
// Mended: tempos above this (only from a file's tempo word) are computed as this, so a tick lasts at
// least 110 frames and one block runs at most nine ticks; 32767 would give ticks of 3 frames.
constexpr int32_t CLOCK_TEMPO_LIMIT = 1000;

}  // namespace

void setBpm(PlayState* state, int32_t bpm)
{
    state->bpm = bpm;
    // Our choice: a tempo of 0 or below is computed as 1, and a tick is at least one frame.
    int32_t tempo = bpm < 1 ? 1 : bpm > CLOCK_TEMPO_LIMIT ? CLOCK_TEMPO_LIMIT : bpm;
    int32_t samples;
    if (state->behaviour.tickFramesRoundDown) {
        // Whole numbers throughout: the single-precision factors would put 882 (tempo 125) just below.
        samples = static_cast<int32_t>(static_cast<int64_t>(mixRate) * 5 / (2 * static_cast<int64_t>(tempo)));
    } else {
        double frames = ((1000.0 / (static_cast<double>(tempo) * CLOCK_TEMPO_FACTOR)) * mixRate) * CLOCK_MS_FACTOR;
        samples = static_cast<int32_t>(std::nearbyint(frames));
    }
    state->samplesPerTick = samples < 1 ? 1 : samples;
}
