#include "player/flow.h"

#include "player/position.h"

void positionJump(const Song* song, PlayState* state, RowFlow* flow, int32_t order)
{
    state->nextRow = 0;
    state->nextOrder = orderOrRestart(song, state, order);
    flow->jumpMark = true;
}

void patternBreak(const Song* song, PlayState* state, const RowFlow* flow, int32_t row)
{
    state->nextRow = row;
    if (!flow->jumpMark)
        state->nextOrder = state->order + 1;
    // A break on the last order goes to order 0, not to the restart position (but by the FT2
    // set to the restart position, as the song's end does).
    state->nextOrder = orderOrRestart(song, state, state->nextOrder);
}

void patternLoop(PlayState* state, Channel* channel, int32_t count)
{
    if (count == 0) {
        channel->patternLoopRow = state->row;
        return;
    }
    if (channel->patternLoopCount == 0)
        channel->patternLoopCount = count;
    else
        channel->patternLoopCount--;
    if (channel->patternLoopCount != 0) {
        state->nextRow = channel->patternLoopRow;
        if (state->behaviour.loopRowCarriesOver)
            state->carriedRow = channel->patternLoopRow;
    }
}

void patternDelay(PlayState* state, int32_t count)
{
    state->patternDelayTicks = count * state->speed;
}

void holdForNoteDelay(Channel* channel, const HeldSound& held)
{
    // The delayed note starts later; until then the channel sounds as before the row.
    channel->updateFlags &= static_cast<uint8_t>(~(UPDATE_PITCH | UPDATE_VOLUME | UPDATE_PAN | UPDATE_TRIGGER));
    channel->period = held.period;
    channel->volume = held.volume;
    channel->pan = held.pan;
}
