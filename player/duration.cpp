#include "player/duration.h"

#include <cstring>

#include "mixer/voice.h"
#include "platform/platform.h"
#include "player/channel.h"
#include "player/clock.h"

namespace {

constexpr int32_t PLAYED_ROWS_PER_ORDER = 256;
constexpr int32_t INSTRUMENT_LIMIT = 128;   // a cell names at most instruments 1..128

bool isPlayed(const PlayedRows* played, int32_t order, int32_t row)
{
    return (played->bits[order][row >> 3] >> (row & 7)) & 1;
}

void markPlayed(PlayedRows* played, int32_t order, int32_t row, bool on)
{
    uint8_t bit = static_cast<uint8_t>(1u << (row & 7));
    if (on)
        played->bits[order][row >> 3] |= bit;
    else
        played->bits[order][row >> 3] &= static_cast<uint8_t>(~bit);
}

bool validPlace(int32_t order, int32_t row)
{
    return order >= 0 && order < SONG_MAX_ORDERS && row >= 0 && row < PLAYED_ROWS_PER_ORDER;
}

// What the sequencer changes outside the song's own record: E5x writes a finetune into the
// shared sample record, and a channel without an instrument writes into the dummy sample.
struct SavedFinetunes {
    int8_t values[INSTRUMENT_LIMIT][INSTRUMENT_MAX_SAMPLES];
    int8_t dummy;
};

void visitSamples(Song* song, SavedFinetunes* saved, bool restore)
{
    int32_t instruments = song->instruments != nullptr ? song->instrumentCount : 0;
    if (instruments > INSTRUMENT_LIMIT)
        instruments = INSTRUMENT_LIMIT;
    for (int32_t i = 0; i < instruments; i++) {
        Instrument& instrument = song->instruments[i];
        int32_t count = instrument.sampleCount < INSTRUMENT_MAX_SAMPLES ? instrument.sampleCount : INSTRUMENT_MAX_SAMPLES;
        for (int32_t s = 0; s < count; s++) {
            Sample* sample = instrument.samples[s];
            if (sample == nullptr)
                continue;
            if (restore)
                sample->finetune = saved->values[i][s];
            else
                saved->values[i][s] = sample->finetune;
        }
    }
    if (restore)
        dummySample.finetune = saved->dummy;
    else
        saved->dummy = dummySample.finetune;
}

// What the scan keeps aside, on the heap: too large for a small stack, and static arrays would
// each add their size to the Windows program (zero-filled data is stored there).
struct ScanState {
    Song savedSong;
    Channel savedChannels[CHANNEL_TABLE_SIZE];
    Voice savedVoices[VOICE_TABLE_SIZE];
    SavedFinetunes savedFinetunes;
    PlayedRows rows;
};

}  // namespace

void playedRowsClear(PlayedRows* played)
{
    std::memset(played, 0, sizeof *played);
}

void playedRowsForgetFrom(PlayedRows* played, int32_t order)
{
    if (order < 0)
        order = 0;
    for (int32_t k = order; k < SONG_MAX_ORDERS; k++)
        std::memset(played->bits[k], 0, sizeof played->bits[k]);
}

bool playedRowsAfterTick(PlayedRows* played, const Song* song, bool rowStart)
{
    played->ticks++;
    if (played->ticks > SONG_END_TICK_LIMIT)
        return true;
    if (!rowStart)
        return false;
    played->rows++;
    if (played->rows > SONG_END_ROW_LIMIT)
        return true;
    int32_t order = song->order;
    int32_t row = song->row;
    if (!validPlace(order, row))
        return false;   // nowhere to keep it: such a place never ends the song by itself
    bool repeat = isPlayed(played, order, row);
    markPlayed(played, order, row, true);
    // Only a pattern loop sets the next row without an order: the rows it goes back over are new.
    if (!repeat && song->nextOrder < 0 && song->nextRow >= 0 && song->nextRow <= row)
        for (int32_t r = song->nextRow; r <= row; r++)
            markPlayed(played, order, r, false);
    return repeat;
}

bool songScanDuration(Song* song, SongDuration* out)
{
    if (song == nullptr || out == nullptr || song->tickFunction == nullptr)
        return false;
    ScanState* state = static_cast<ScanState*>(platformAlloc(sizeof(ScanState)));
    if (state == nullptr)
        return false;
    PlayedRows& scanRows = state->rows;
    state->savedSong = *song;
    std::memcpy(state->savedChannels, channelTable, sizeof state->savedChannels);
    std::memcpy(state->savedVoices, voiceTable, sizeof state->savedVoices);
    visitSamples(song, &state->savedFinetunes, false);

    // The same start as playback: silent voices, the song clock and channels reset.
    resetVoices();
    resetSongState(song);
    std::memset(out, 0, sizeof *out);
    playedRowsClear(&scanRows);
    sequencerTimingOnly = true;
    int64_t frames = 0;
    int32_t rows = 0;
    for (;;) {
        bool rowStart = song->tick == 0;
        int16_t speed = static_cast<int16_t>(song->speed);
        int16_t bpm = static_cast<int16_t>(song->bpm);
        int16_t globalVolume = static_cast<int16_t>(song->globalVolume);
        song->tickFunction(song);
        if (playedRowsAfterTick(&scanRows, song, rowStart))
            break;
        if (rowStart)
            rows++;
        if (rowStart && song->order >= 0 && song->order < SONG_MAX_ORDERS && !out->orders[song->order].reached)
            out->orders[song->order] = OrderStart{true, speed, bpm, globalVolume, frames};
        // Each tick lasts what playback gives it: at least one frame.
        frames += song->samplesPerTick > 0 ? song->samplesPerTick : 1;
    }
    sequencerTimingOnly = false;
    out->frames = frames;
    out->rows = rows;
    out->bounded = scanRows.rows > SONG_END_ROW_LIMIT || scanRows.ticks > SONG_END_TICK_LIMIT;

    *song = state->savedSong;
    std::memcpy(channelTable, state->savedChannels, sizeof state->savedChannels);
    std::memcpy(voiceTable, state->savedVoices, sizeof state->savedVoices);
    visitSamples(song, &state->savedFinetunes, true);
    platformFree(state);
    return true;
}
