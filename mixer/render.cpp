#include "mixer/render.h"

#include <cstring>

#include "mixer/output.h"

static Song* renderSong;

// A render owns the output state while it holds the current song with buffers and no device.
static bool renderRunning()
{
    return renderSong != nullptr && outputCurrentSong() == renderSong && !outputDeviceOpen() &&
           outputBlockSamples(0) != nullptr;
}

bool renderStart(Song* song)
{
    if (song == nullptr)
        return false;
    songStop(song);
    prepareOutput(song);
    allocateOutputBuffers();
    renderSong = song;
    return true;
}

int32_t renderNextBlock(int16_t* out)
{
    if (out == nullptr || !renderRunning())
        return -1;
    int32_t block = outputFillIndex();
    fillBlock();
    std::memcpy(out, outputBlockSamples(block), size_t(outputBlockFrames()) * 4);
    return outputTimingOrder(block);
}

void renderStop()
{
    if (renderRunning())
        songStop(renderSong);
    renderSong = nullptr;
}
