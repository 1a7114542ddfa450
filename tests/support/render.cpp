/*
 * Starts the offline render, fills one block buffer per block, and appends its frames and returned
 * order in turn; a failed start returns both vectors empty.
 */
#include "support/render.h"

#include "quillmere/quillmere.h"

RenderedSong renderSong(Song* song, int32_t blocks)
{
    RenderedSong out;
    if (!renderStart(song))
        return out;
    std::vector<int16_t> block(size_t(QUILLMERE_BLOCK_FRAMES) * QUILLMERE_CHANNELS);
    for (int32_t b = 0; b < blocks; b++) {
        out.orders.push_back(renderNextBlock(block.data()));
        out.frames.insert(out.frames.end(), block.begin(), block.end());
    }
    renderStop();
    return out;
}
