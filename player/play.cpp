#include "player/play.h"

#include "mixer/voice.h"
#include "player/clock.h"
#include "player/duration.h"

namespace {

// The clock and the voices over `frames` frames: mixed into `out`, or with SKIP only advanced.
template <bool SKIP>
void runFrames(const Song* song, PlayState* state, float* out, int32_t frames)
{
    int32_t left = state->tickSamplesLeft;
    int32_t done = 0;
    while (done < frames) {
        // Mended: a count at or below 0 also starts a tick, and a tick never lasts under one
        // frame, so a damaged clock cannot stall or reverse the block.
        if (left <= 0) {
            bool rowStart = state->tick == 0;
            xmTick(song, state);
            if (state->endFrame < 0 && playedRowsAfterTick(&state->playedRows, state, rowStart)) {
                if (state->repeatsLeft != 0) {
                    // Another pass: it ends when it would go on to a row that it has played.
                    if (state->repeatsLeft > 0)
                        state->repeatsLeft--;
                    playedRowsStartPass(&state->playedRows, state);
                } else {
                    state->endFrame = state->mixedFrames + done;
                }
            }
            left = state->samplesPerTick > 0 ? state->samplesPerTick : 1;
        }
        int32_t n = left < frames - done ? left : frames - done;
        if (SKIP)
            skipVoices(state->voices, VOICE_MIX_COUNT, state->ramp, n);
        else
            mixVoices(state->voices, VOICE_MIX_COUNT, state->ramp, out + int64_t(done) * 2, n);
        done += n;
        left -= n;
    }
    state->mixedFrames += frames;
    state->tickSamplesLeft = left;
}

}  // namespace

void playFrames(const Song* song, PlayState* state, float* out, int32_t frames)
{
    runFrames<false>(song, state, out, frames);
}

void skipPlayFrames(const Song* song, PlayState* state, int32_t frames)
{
    runFrames<true>(song, state, nullptr, frames);
}
