#include "song/xm/xm_loader.h"

#include <cstring>

#include "platform/platform.h"
#include "song/xm/xm_cells.h"
#include "song/xm/xm_format.h"

// Safety bounds on bytes that do not come from a real XM file. Well-formed files stay inside them.
constexpr uint32_t LOADER_MAX_PATTERNS = 256;     // an order byte can name only 256 patterns
constexpr uint32_t LOADER_MAX_ROWS = 256;         // trackers write 1..256 rows
constexpr int32_t LOADER_MAX_INSTRUMENTS = 128;   // a cell can name only instruments 1..128
// Sample memory may not exceed this multiple of the stream size plus a constant.
constexpr int64_t LOADER_SAMPLE_BUDGET_FACTOR = 4;
constexpr int64_t LOADER_SAMPLE_BUDGET_EXTRA = 1 << 20;

namespace {

// XM's auto-vibrato waveforms by their number in the file.
constexpr uint8_t XM_VIBRATO_WAVEFORM[XM_VIBRATO_WAVEFORMS] = {AUTO_VIBRATO_SINE, AUTO_VIBRATO_SQUARE,
                                                              AUTO_VIBRATO_RAMP_DOWN, AUTO_VIBRATO_RAMP_UP};

const char XM_SIGNATURE[XM_SIGNATURE_SIZE] = {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', ' ', 'M',
                               'o', 'd', 'u', 'l', 'e', ':', ' '};

// Reads past the end leave the destination as it was, so it is zeroed first: missing bytes read as 0.
void readZeroed(void* destination, int32_t count, FileHandle* handle)
{
    std::memset(destination, 0, size_t(count));
    fileRead(destination, count, handle);
}

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint32_t read32(FileHandle* handle)
{
    uint8_t bytes[4];
    readZeroed(bytes, 4, handle);
    return le32(bytes);
}

uint16_t read16(FileHandle* handle)
{
    uint8_t bytes[2];
    readZeroed(bytes, 2, handle);
    return le16(bytes);
}

uint8_t read8(FileHandle* handle)
{
    uint8_t byte;
    readZeroed(&byte, 1, handle);
    return byte;
}

// Stream offsets are 32-bit and wrap as 32-bit sums do.
int32_t offsetSum(int32_t base, uint32_t add) { return int32_t(uint32_t(base) + add); }

// A name field: up to the first 0 byte, trailing blanks dropped.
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

void readEnvelopePoints(EnvPoint* points, FileHandle* handle)
{
    uint8_t bytes[XM_ENVELOPE_POINTS * 4];
    readZeroed(bytes, sizeof bytes, handle);
    for (int k = 0; k < XM_ENVELOPE_POINTS; k++) {
        points[k].tick = le16(bytes + 4 * k);
        points[k].value = le16(bytes + 4 * k + 2);
    }
}

// An envelope's count, sustain point, loop and flags byte as the file gives them. The sustain point
// is a sustain loop of one point. The walk stays inside the stored points: more than 12 points are
// clamped to 12, and a sustain or loop index at or beyond the count turns that part off; an envelope
// without points is off. One point keeps the file's flags: the player's set decides whether it plays.
void setEnvelope(Envelope& envelope, uint8_t count, uint8_t sustain, uint8_t loopStart, uint8_t loopEnd, uint8_t xmFlags)
{
    if (count > XM_ENVELOPE_POINTS)
        count = XM_ENVELOPE_POINTS;
    envelope.pointCount = count;
    envelope.sustainStart = sustain;
    envelope.sustainEnd = sustain;
    envelope.loopStart = loopStart;
    envelope.loopEnd = loopEnd;
    uint8_t flags = 0;
    if (xmFlags & XM_ENVELOPE_ON)
        flags |= ENVELOPE_ON;
    if ((xmFlags & XM_ENVELOPE_SUSTAIN) && sustain < count)
        flags |= ENVELOPE_SUSTAIN;
    if ((xmFlags & XM_ENVELOPE_LOOP) && loopStart < count && loopEnd < count)
        flags |= ENVELOPE_LOOP;
    envelope.flags = count < 1 ? 0 : flags;
}

SongLoadError loadPatterns(Song* song, uint32_t filePatternCount, FileHandle* handle)
{
    for (uint32_t p = 0; p < filePatternCount; p++) {
        Pattern* pattern = &song->patterns[p];
        const int32_t start = fileTell(handle);
        uint32_t headerLength = read32(handle);
        read8(handle);   // packing type, ignored
        uint32_t rows = read16(handle);
        uint16_t packedSize = read16(handle);
        // A longer header is skipped to its end; a shorter one cannot hold the fields just read, so
        // the cells follow them.
        if (headerLength > uint32_t(XM_PATTERN_HEADER_SIZE))
            fileSeek(handle, offsetSum(start, headerLength), SEEK_FROM_START);
        if (rows > LOADER_MAX_ROWS)
            return SONG_LOAD_TOO_MANY_ROWS;  // our choice: refuse rows no tracker writes
        pattern->rows = int32_t(rows);
        size_t cellCount = size_t(rows) * size_t(song->channelCount);
        // Our choice: a pattern of 0 rows keeps rows 0 but gets one zero row, so a reader of row 0
        // stays inside the buffer.
        size_t allocated = rows ? cellCount : size_t(song->channelCount);
        pattern->cells = static_cast<Cell*>(platformAlloc(allocated * sizeof(Cell)));
        if (!pattern->cells)
            return SONG_LOAD_OUT_OF_MEMORY;
        if (packedSize == 0)
            continue;
        for (size_t k = 0; k < cellCount; k++) {
            XmCell raw{};
            uint8_t b = read8(handle);
            if (b & XM_CELL_PACKED) {
                if (b & 0x01) raw.note = read8(handle);
                if (b & 0x02) raw.instrument = read8(handle);
                if (b & 0x04) raw.volume = read8(handle);
                if (b & 0x08) raw.effect = read8(handle);
                if (b & 0x10) raw.param = read8(handle);
            } else {
                uint8_t rest[4];
                readZeroed(rest, 4, handle);
                raw = XmCell{b, rest[0], rest[1], rest[2], rest[3]};
            }
            pattern->cells[k] = decodeXmCell(raw);
        }
    }
    return SONG_LOAD_OK;
}

struct SampleBudget {
    int64_t streamSize;
    int64_t bytesLeft;
};

// Reads one sample header into a new sample in slot j. An error when the sample cannot be real.
// A header longer than XM_SAMPLE_HEADER_SIZE (`headerSize`) is skipped to its end.
SongLoadError loadSampleHeader(Song* song, Instrument* instrument, int32_t j, uint32_t headerSize, SampleBudget& budget,
                               FileHandle* handle)
{
    const int32_t start = fileTell(handle);
    Sample* sample = static_cast<Sample*>(platformAlloc(sizeof(Sample)));
    instrument->samples[j] = sample;
    if (!sample)
        return SONG_LOAD_OUT_OF_MEMORY;
    sample->id = uint16_t(++song->sampleCount);
    uint8_t bytes[14];
    readZeroed(bytes, sizeof bytes, handle);
    sample->length = le32(bytes);
    sample->loopStart = le32(bytes + 4);
    sample->loopLength = le32(bytes + 8);
    sample->defaultVolume = bytes[12];
    sample->finetune = int8_t(bytes[13]);
    uint32_t fileLength = sample->length;

    sample->loopMode = LOOP_OFF;
    sample->bits = 8;
    uint8_t type = read8(handle);
    if (type & 0x01)
        sample->loopMode = LOOP_FORWARD;
    if (type & 0x02)
        sample->loopMode = LOOP_PINGPONG;  // both bits give ping-pong
    if (type & 0x10)
        sample->bits = 16;
    if (sample->loopMode == LOOP_OFF) {
        sample->loopStart = 0;
        sample->loopLength = sample->length;
    }
    if (sample->bits == 16) {
        sample->length /= 2;  // an odd byte length drops its last byte
        sample->loopStart /= 2;
        sample->loopLength /= 2;
    }
    if (sample->loopLength == 0) {
        sample->loopStart = 0;
        sample->loopLength = sample->length;
        sample->loopMode = LOOP_OFF;
    }
    // Our choice: a loop that starts beyond the sample is dropped, one that ends beyond it is cut at
    // the last frame, so the loop-continuation frame always lies inside the buffer.
    if (sample->loopMode != LOOP_OFF) {
        if (sample->loopStart >= sample->length) {
            sample->loopStart = 0;
            sample->loopLength = sample->length;
            sample->loopMode = LOOP_OFF;
        } else if (sample->loopLength > sample->length - sample->loopStart) {
            sample->loopLength = sample->length - sample->loopStart;
        }
    }
    sample->defaultPan = read8(handle);
    sample->defaultPanOn = true;
    sample->sustainLoopMode = LOOP_OFF;
    sample->relativeNote = int8_t(read8(handle));
    uint8_t name[XM_SAMPLE_RESERVED_AND_NAME];
    readZeroed(name, sizeof name, handle);
    copyName(sample->name, name + 1, SONG_NAME_BYTES);
    if (headerSize > uint32_t(XM_SAMPLE_HEADER_SIZE))
        fileSeek(handle, offsetSum(start, headerSize), SEEK_FROM_START);

    if (sample->length == 0)
        return SONG_LOAD_OK;
    // Our choice: refuse a sample longer than the whole stream, and stop when the samples together
    // would need more memory than a small multiple of the stream, so no length allocates without bound.
    int64_t allocation = int64_t(sampleDataBytes(sample->length));
    if (int64_t(fileLength) > budget.streamSize || allocation > budget.bytesLeft)
        return SONG_LOAD_SAMPLE_TOO_LONG;
    budget.bytesLeft -= allocation;
    sample->data = static_cast<int16_t*>(platformAlloc(size_t(allocation)));
    return sample->data != nullptr ? SONG_LOAD_OK : SONG_LOAD_OUT_OF_MEMORY;
}

// Reads a sample's data into the block its header allocated: 8-bit bytes are widened in place from
// the end down, so one allocation serves both widths.
void loadSampleData(Song* song, Sample* sample, int32_t i, int32_t j, FileHandle* handle)
{
    uint32_t length = sample->length;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(sample->data);
    int32_t byteCount = int32_t(uint64_t(sample->bits) * length / 8);
    if (song->sampleLoadCallback) {
        song->sampleLoadCallback(bytes, byteCount, sample->bits, i, j);
        fileSeek(handle, byteCount, SEEK_FROM_CURRENT);
    } else {
        fileRead(bytes, byteCount, handle);  // the block is zero-filled: missing bytes stay 0
    }
    int16_t* frames = sample->data;
    if (sample->bits == 8) {
        // Frame k takes bytes 2k and 2k+1, at or after byte k, which is read first: going down,
        // no byte is overwritten before it is read.
        for (uint32_t k = length; k-- > 0;)
            frames[k] = int16_t(uint16_t(bytes[k]) << 8);  // the signed byte x 256
        sample->bits = 16;
    } else {
        for (uint32_t k = 0; k < length; k++)
            frames[k] = int16_t(le16(bytes + 2 * k));  // little-endian words, whatever the host
    }
    if (!song->sampleLoadCallback) {
        uint16_t sum = 0;  // delta decoding wraps at 16 bits
        for (uint32_t k = 0; k < length; k++) {
            sum = uint16_t(sum + uint16_t(frames[k]));
            frames[k] = int16_t(sum);
        }
    }
    finishSampleLoop(sample);
}

// One instrument at the current position. An error when it holds more than 16 samples, or a
// sample that cannot be real.
SongLoadError loadInstrument(Song* song, int32_t i, SampleBudget& budget, FileHandle* handle)
{
    Instrument* instrument = &song->instruments[i];
    // XM's keyboard ends at note 96: the keys above it play no sample.
    for (int32_t note = XM_KEYMAP_NOTES; note < INSTRUMENT_KEYMAP_SIZE; note++)
        instrument->keymap[note] = KEYMAP_NO_SAMPLE;
    int32_t start = fileTell(handle);
    uint32_t headerSize = read32(handle);
    uint8_t nameAndType[XM_INSTRUMENT_NAME_AND_TYPE];
    readZeroed(nameAndType, sizeof nameAndType, handle);
    copyName(instrument->name, nameAndType, SONG_NAME_BYTES);
    if (handle->shortReadAt < 0)
        song->namedInstrumentCount = int16_t(i + 1);
    uint16_t sampleCount = read16(handle);
    if (sampleCount > INSTRUMENT_MAX_SAMPLES)
        return SONG_LOAD_TOO_MANY_SAMPLES;
    instrument->sampleCount = sampleCount;
    if (sampleCount == 0) {
        for (const Sample*& slot : instrument->samples)
            slot = &dummySample;
        fileSeek(handle, offsetSum(start, headerSize), SEEK_FROM_START);
        return SONG_LOAD_OK;
    }

    // Each sample header's size: a longer one is skipped to its end; a shorter one is read as
    // XM_SAMPLE_HEADER_SIZE bytes, as every file that writes one so (0 among them) expects.
    const uint32_t sampleHeaderSize = read32(handle);
    readZeroed(instrument->keymap, XM_KEYMAP_NOTES, handle);
    readEnvelopePoints(instrument->volumeEnvelope.points, handle);
    readEnvelopePoints(instrument->panEnvelope.points, handle);
    uint8_t run[16];
    readZeroed(run, sizeof run, handle);
    setEnvelope(instrument->volumeEnvelope, run[0], run[2], run[3], run[4], run[8]);
    setEnvelope(instrument->panEnvelope, run[1], run[5], run[6], run[7], run[9]);
    instrument->vibrato.waveform = run[10] < XM_VIBRATO_WAVEFORMS ? XM_VIBRATO_WAVEFORM[run[10]] : uint8_t{AUTO_VIBRATO_NONE};
    instrument->vibrato.sweep = run[11];
    instrument->vibrato.depth = run[12];
    instrument->vibrato.rate = run[13];
    instrument->fadeout = uint16_t(le16(run + 14) * 2);  // doubled, kept to 16 bits
    fileSeek(handle, offsetSum(start, headerSize), SEEK_FROM_START);

    Sample* loaded[INSTRUMENT_MAX_SAMPLES] = {};
    for (int32_t j = 0; j < sampleCount; j++) {
        SongLoadError error = loadSampleHeader(song, instrument, j, sampleHeaderSize, budget, handle);
        loaded[j] = const_cast<Sample*>(instrument->samples[j]);   // ours until the load is done
        if (error != SONG_LOAD_OK)
            return error;
    }
    for (int32_t j = sampleCount; j < INSTRUMENT_MAX_SAMPLES; j++)
        instrument->samples[j] = &dummySample;
    for (int32_t j = 0; j < sampleCount; j++)
        if (loaded[j]->length != 0)
            loadSampleData(song, loaded[j], i, j, handle);
    return SONG_LOAD_OK;
}

}  // namespace

bool recognisesXm(const uint8_t* head) { return std::memcmp(head, XM_SIGNATURE, XM_SIGNATURE_SIZE) == 0; }

SongLoadError loadXm(Song* song, FileHandle* handle)
{
    // The stream's size bounds what a sample can claim (the only seek from the end).
    fileSeek(handle, 0, SEEK_FROM_END);
    int32_t streamSize = fileTell(handle);
    SampleBudget budget;
    budget.streamSize = streamSize > 0 ? streamSize : 0;
    budget.bytesLeft = LOADER_SAMPLE_BUDGET_FACTOR * budget.streamSize + LOADER_SAMPLE_BUDGET_EXTRA;

    fileSeek(handle, XM_SIGNATURE_SIZE, SEEK_FROM_START);   // the format table has checked the signature
    song->defaultGlobalVolume = 64;
    uint8_t names[XM_HEADER_SIZE_OFFSET - XM_SIGNATURE_SIZE];
    readZeroed(names, sizeof names, handle);
    copyName(song->title, names, SONG_TITLE_BYTES);
    copyName(song->tracker, names + 21, SONG_TITLE_BYTES);
    song->version = le16(names + 41);

    fileSeek(handle, XM_HEADER_SIZE_OFFSET, SEEK_FROM_START);
    uint32_t headerSize = read32(handle);
    uint8_t firstRun[6];
    readZeroed(firstRun, sizeof firstRun, handle);
    uint32_t songLength = le16(firstRun);
    song->fileSongLength = uint16_t(songLength);
    song->restartPosition = int16_t(le16(firstRun + 2));  // the clock guards an invalid restart
    uint32_t channelCount = le16(firstRun + 4);
    // XM channels start silent and hard left: the first instrument gives them volume and pan.
    for (ChannelStart& start : song->channelStarts)
        start = ChannelStart{0, 0};
    uint32_t filePatternCount = read16(handle);
    uint8_t secondRun[264];
    readZeroed(secondRun, sizeof secondRun, handle);
    uint32_t instrumentCount = le16(secondRun);
    song->fileInstrumentCount = uint16_t(instrumentCount);
    song->filePatternCount = uint16_t(filePatternCount);
    song->linearPeriods = (le16(secondRun + 2) & XM_FLAG_LINEAR_PERIODS) != 0;
    song->defaultSpeed = int16_t(le16(secondRun + 4));
    song->defaultBpm = int16_t(le16(secondRun + 6));
    std::memcpy(song->orderTable, secondRun + 8, SONG_MAX_ORDERS);
    fileSeek(handle, offsetSum(XM_HEADER_SIZE_OFFSET, headerSize), SEEK_FROM_START);

    // Our choices on counts beyond what the records hold: more than 32 channels or 256 file
    // patterns refuse the module (the cell layout depends on them); a song length above 256 is
    // clamped to the order table; instruments beyond 128 are dropped (no cell can name them).
    if (channelCount > SONG_MAX_CHANNELS)
        return SONG_LOAD_TOO_MANY_CHANNELS;
    if (filePatternCount > LOADER_MAX_PATTERNS)
        return SONG_LOAD_TOO_MANY_PATTERNS;
    if (songLength > SONG_MAX_ORDERS)
        songLength = SONG_MAX_ORDERS;
    if (instrumentCount > LOADER_MAX_INSTRUMENTS)
        instrumentCount = LOADER_MAX_INSTRUMENTS;
    song->songLength = int16_t(songLength);
    song->channelCount = int16_t(channelCount);

    song->usedPatternCount = 0;
    for (uint32_t k = 0; k < songLength; k++)
        if (song->orderTable[k] >= song->usedPatternCount)
            song->usedPatternCount = song->orderTable[k] + 1;
    song->patternCount = int32_t(filePatternCount) > song->usedPatternCount ? int32_t(filePatternCount)
                                                                             : song->usedPatternCount;
    song->patterns = static_cast<Pattern*>(platformAlloc(sizeof(Pattern) * size_t(song->patternCount)));
    if (!song->patterns)
        return SONG_LOAD_OUT_OF_MEMORY;
    SongLoadError error = loadPatterns(song, filePatternCount, handle);
    if (error != SONG_LOAD_OK)
        return error;
    for (int32_t p = int32_t(filePatternCount); p < song->usedPatternCount; p++) {
        song->patterns[p].rows = 64;
        song->patterns[p].cells = static_cast<Cell*>(platformAlloc(sizeof(Cell) * size_t(channelCount) * 64));
        if (!song->patterns[p].cells)
            return SONG_LOAD_OUT_OF_MEMORY;
    }

    song->instruments = static_cast<Instrument*>(platformAlloc(sizeof(Instrument) * instrumentCount));
    if (!song->instruments)
        return SONG_LOAD_OUT_OF_MEMORY;
    song->instrumentCount = int16_t(instrumentCount);
    for (int32_t i = 0; i < int32_t(instrumentCount); i++) {
        error = loadInstrument(song, i, budget, handle);
        if (error != SONG_LOAD_OK)
            return error;
    }
    song->truncatedAt = handle->shortReadAt;
    return SONG_LOAD_OK;
}
