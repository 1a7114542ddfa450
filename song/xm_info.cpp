/*
 * Reads a module's name, tracker name, header fields and instrument names straight from XM bytes,
 * without the loader. xmReadInfo checks the length and signature, copies the fixed header, then
 * walks over each pattern by its header and packed size to reach the instruments. For each
 * instrument it copies the name and steps over the sample headers and sample data. Every move goes
 * through advance or a remaining-size check, so a file that ends early returns true with what was
 * read so far.
 */
#include "song/xm_info.h"

#include <cstring>

#include "song/xm_format.h"

namespace {

const char XM_INFO_SIGNATURE[] = "Extended Module: ";
static_assert(sizeof XM_INFO_SIGNATURE - 1 == XM_SIGNATURE_SIZE, "the signature");
constexpr size_t XM_INFO_HEADER_START = XM_HEADER_SIZE_OFFSET;   // the fixed fields follow
// Header size (4 bytes) plus eight 16-bit fields, read below at offsets 0 through 18.
constexpr size_t XM_INFO_FIXED_BYTES = 20;                       // header size .. bpm
constexpr size_t XM_INFO_PATTERN_HEADER = XM_PATTERN_HEADER_SIZE;
constexpr size_t XM_INFO_INSTRUMENT_HEADER = XM_INSTRUMENT_HEADER_SMALL;  // size, name, type, sample count

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// out needs width + 1 bytes; with width 22, "Lead  " followed by a 0 byte gives "Lead".
void copyName(char* out, const uint8_t* field, size_t width)
{
    size_t length = 0;
    while (length < width && field[length] != 0)
        length++;
    while (length > 0 && field[length - 1] == ' ')
        length--;
    std::memcpy(out, field, length);
    out[length] = 0;
}

// Moves `at` on by `step` when that stays inside the file; false otherwise.
bool advance(size_t* at, uint64_t step, size_t size)
{
    // Compares against size - *at so the sum cannot overflow; this needs *at <= size, which holds
    // because at only moves here. For example, at 80, size 100 and step 30 returns false.
    if (step > size - *at)
        return false;
    *at += size_t(step);
    return true;
}

}  // namespace

bool xmReadInfo(const uint8_t* bytes, size_t size, XmInfo* info)
{
    if (bytes == nullptr || info == nullptr || size < XM_INFO_HEADER_START + XM_INFO_FIXED_BYTES)
        return false;
    if (std::memcmp(bytes, XM_INFO_SIGNATURE, sizeof XM_INFO_SIGNATURE - 1) != 0)
        return false;
    // Zeroing leaves empty names and namedInstruments at 0 for anything never reached.
    std::memset(info, 0, sizeof *info);
    copyName(info->moduleName, bytes + 17, 20);
    copyName(info->trackerName, bytes + 38, 20);
    info->version = le16(bytes + 58);
    const uint8_t* fixed = bytes + XM_INFO_HEADER_START;
    uint32_t headerSize = le32(fixed);
    info->songLength = le16(fixed + 4);
    info->restartPosition = le16(fixed + 6);
    info->channels = le16(fixed + 8);
    info->patterns = le16(fixed + 10);
    info->instruments = le16(fixed + 12);
    info->flags = le16(fixed + 14);
    info->speed = le16(fixed + 16);
    info->bpm = le16(fixed + 18);

    // The instrument names come after the patterns; a file that ends early keeps those read so far.
    size_t at = XM_INFO_HEADER_START;
    // The header size counts from its own field, so the first pattern starts headerSize bytes
    // after that field.
    if (!advance(&at, headerSize, size))
        return true;
    for (uint32_t p = 0; p < info->patterns; p++) {
        if (size - at < XM_INFO_PATTERN_HEADER)
            return true;
        uint32_t patternHeader = le32(bytes + at);
        uint16_t packedBytes = le16(bytes + at + 7);
        // Summed in 64 bits so a large header length plus packed bytes cannot wrap.
        if (!advance(&at, uint64_t(patternHeader) + packedBytes, size))
            return true;
    }
    // Capped so instrumentNames is never overrun; instruments past the cap are not read.
    int32_t count = info->instruments < XM_INFO_MAX_INSTRUMENTS ? info->instruments : XM_INFO_MAX_INSTRUMENTS;
    for (int32_t i = 0; i < count; i++) {
        if (size - at < XM_INFO_INSTRUMENT_HEADER)
            return true;
        const uint8_t* header = bytes + at;
        uint32_t instrumentHeader = le32(header);
        copyName(info->instrumentNames[i], header + 4, XM_INFO_NAME_BYTES);
        // Set right after the copy so the name counts even if the file ends inside this
        // instrument's samples.
        info->namedInstruments = i + 1;
        uint16_t samples = le16(header + 27);
        uint32_t sampleHeader = 0;
        // The sample header size follows the small header and is only read when those 4 bytes
        // exist.
        if (samples > 0 && size - at >= XM_INFO_INSTRUMENT_HEADER + 4)
            sampleHeader = le32(header + XM_INFO_INSTRUMENT_HEADER);
        if (!advance(&at, instrumentHeader, size))
            return true;
        uint64_t sampleBytes = 0;
        for (uint16_t s = 0; s < samples; s++) {
            // Each sample header begins with its data length; 64-bit so s * sampleHeader cannot
            // wrap.
            uint64_t place = uint64_t(at) + uint64_t(s) * sampleHeader;
            if (place + 4 > size)
                return true;
            sampleBytes += le32(bytes + place);
        }
        // Skips every sample header, then the sample data that follows them.
        if (!advance(&at, uint64_t(samples) * sampleHeader + sampleBytes, size))
            return true;
    }
    return true;
}
