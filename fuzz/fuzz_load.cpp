// Loads arbitrary bytes as an XM module and releases the song: without and with a sample-load callback.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "quillmere/quillmere.h"
#include "support/byte_stream.h"

namespace {

void fillSample(void* buffer, int32_t byteCount, int32_t, int32_t instrumentIndex, int32_t sampleIndex)
{
    if (byteCount > 0)
        std::memset(buffer, (instrumentIndex * 16 + sampleIndex) & 0xFF, size_t(byteCount));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (SampleLoadCallback callback : {SampleLoadCallback(nullptr), SampleLoadCallback(fillSample)}) {
        installByteStream(data, size);
        Song* song = songLoad(nullptr, callback);
        songFree(song);
    }
    return 0;
}
