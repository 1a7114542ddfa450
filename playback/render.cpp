/*
 * Runs offline rendering on the output state. renderStartWith starts a render through startRender
 * and records its song. renderNextBlock and renderFrames each make a block with fillBlock and copy
 * it from the output's block buffers. renderRunning guards every call: it asks that the output
 * still be in render mode on that same song, so once playback takes the output, the render calls
 * return -1. renderFrames keeps its last block in pullBlock, so that calls of any size carry on
 * mid-block.
 */
#include "playback/render.h"

#include <cstring>

#include "playback/output.h"

static Song* renderSong;
// The pull call's place in the block stream: the last block made, and how many of its frames
// were handed out already (the whole block when the next call must make a new one).
static int16_t pullBlock[QUILLMERE_BLOCK_FRAMES * QUILLMERE_CHANNELS];
static int32_t pullUsed = QUILLMERE_BLOCK_FRAMES;

static bool renderRunning()
{
    return renderSong != nullptr && outputMode() == OUTPUT_RENDER && outputCurrentSong() == renderSong;
}

bool renderStart(Song* song)
{
    return renderStartWith(song, BEHAVIOUR_EXACT);
}

bool renderStartWith(Song* song, int32_t compat)
{
    if (song == nullptr)
        return false;
    // Cleared first so that a failed startRender leaves no render counted as running.
    renderSong = nullptr;
    if (!startRender(song, compat))
        return false;
    renderSong = song;
    // A new render starts with no block in hand, so the frames left over from an earlier render
    // are never handed out.
    pullUsed = QUILLMERE_BLOCK_FRAMES;
    return true;
}

int32_t renderNextBlock(int16_t* out)
{
    if (out == nullptr || !renderRunning())
        return -1;
    // The fill index is read before fillBlock, so the copy below takes the block just filled.
    int32_t block = outputFillIndex();
    fillBlock();
    std::memcpy(out, outputBlockSamples(block), size_t(outputBlockFrames()) * OUTPUT_FRAME_BYTES);
    return outputTimingOrder(block);
}

int32_t renderFrames(int16_t* out, int32_t frames)
{
    if (frames < 0 || (out == nullptr && frames > 0) || !renderRunning())
        return -1;
    int32_t written = 0;
    while (written < frames) {
        if (pullUsed == QUILLMERE_BLOCK_FRAMES) {
            // As in renderNextBlock, the index comes before the fill; the whole block is kept, so
            // later calls can hand out the rest of it.
            int32_t block = outputFillIndex();
            fillBlock();
            std::memcpy(pullBlock, outputBlockSamples(block), sizeof pullBlock);
            pullUsed = 0;
        }
        int32_t n = QUILLMERE_BLOCK_FRAMES - pullUsed;
        if (n > frames - written)
            n = frames - written;
        std::memcpy(out + size_t(written) * QUILLMERE_CHANNELS, pullBlock + size_t(pullUsed) * QUILLMERE_CHANNELS,
                    size_t(n) * QUILLMERE_FRAME_BYTES);
        pullUsed += n;
        written += n;
    }
    // The loop stops only once every frame asked for is written, so the count asked for is
    // returned.
    return frames;
}

void renderStop()
{
    // songStop is called only while this render still holds the output; playback started meanwhile
    // is left alone.
    if (renderRunning())
        songStop(renderSong);
    renderSong = nullptr;
}
