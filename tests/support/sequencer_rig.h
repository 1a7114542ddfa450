#pragma once
// Test-only: a song assembled in memory field by field (no loader involved), with the
// sequencer's clock installed, for tests that watch channels and the song position tick by tick.

#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "mixer/voice.h"
#include "player/behaviour.h"
#include "player/channel.h"
#include "player/clock.h"
#include "player/play_state.h"
#include "player/position.h"
#include "player/sequencer.h"
#include "song/song.h"
#include "support/cells.h"

struct SequencerRig {
    Song song{};
    std::unique_ptr<PlayState> owned = std::make_unique<PlayState>();
    PlayState& state = *owned;
    std::vector<std::vector<Cell>> cells;   // one vector per pattern
    std::vector<int32_t> rows;
    std::vector<Pattern> patterns;
    std::vector<Instrument> instruments;
    std::vector<std::unique_ptr<Sample>> samples;
    std::vector<std::vector<int16_t>> frames;

    // `patternRows` gives the rows of each pattern; order list 0, 1, 2, ... unless set otherwise.
    SequencerRig(int channels, std::vector<int32_t> patternRows, bool linear = true)
        : rows(patternRows)
    {
        song.channelCount = static_cast<int16_t>(channels);
        song.linearPeriods = linear;
        song.defaultSpeed = 6;
        song.defaultBpm = 125;
        song.defaultGlobalVolume = 64;
        song.songLength = static_cast<int16_t>(rows.size());
        for (size_t i = 0; i < rows.size(); i++) {
            song.orderTable[i] = static_cast<uint8_t>(i);
            cells.emplace_back(static_cast<size_t>(rows[i]) * static_cast<size_t>(channels), Cell{});
        }
    }

    void orders(std::vector<uint8_t> list)
    {
        for (size_t i = 0; i < list.size(); i++)
            song.orderTable[i] = list[i];
        song.songLength = static_cast<int16_t>(list.size());
    }

    Cell& at(int pattern, int row, int channel)
    {
        return cells[static_cast<size_t>(pattern)][static_cast<size_t>(row * song.channelCount + channel)];
    }

    // An instrument whose every note of XM's 96 plays one sample of `length` frames (no loop); the
    // keys above play none, as loaded XM instruments give them. Returns the 1-based instrument number.
    int addInstrument(uint32_t length = 1000, uint8_t volume = 64, uint32_t pan = 128, int8_t finetune = 0,
                      int8_t relativeNote = 0)
    {
        auto sample = std::make_unique<Sample>();
        frames.emplace_back(length + SAMPLE_DATA_SLACK, 0);
        sample->data = frames.back().data();
        sample->length = length;
        sample->loopStart = 0;
        sample->loopLength = length;
        sample->loopMode = LOOP_OFF;
        sample->defaultVolume = volume;
        sample->defaultPan = pan;
        sample->defaultPanOn = true;
        sample->finetune = finetune;
        sample->relativeNote = relativeNote;
        sample->bits = 16;
        sample->id = static_cast<uint16_t>(samples.size() + 1);
        song.sampleCount = static_cast<int32_t>(samples.size() + 1);
        Instrument instrument{};
        instrument.sampleCount = 1;
        for (int note = 96; note < INSTRUMENT_KEYMAP_SIZE; note++)
            instrument.keymap[note] = KEYMAP_NO_SAMPLE;
        instrument.samples[0] = sample.get();
        for (int s = 1; s < INSTRUMENT_MAX_SAMPLES; s++)
            instrument.samples[s] = &dummySample;
        samples.push_back(std::move(sample));
        instruments.push_back(instrument);
        return static_cast<int>(instruments.size());
    }

    Instrument& instrument(int number) { return instruments[static_cast<size_t>(number - 1)]; }
    Sample& sample(int number) { return *samples[static_cast<size_t>(number - 1)]; }

    // Wires the arrays into the song and resets voices, clock and channels, to play by `set`.
    void start(int32_t set = BEHAVIOUR_EXACT)
    {
        patterns.clear();
        for (size_t i = 0; i < rows.size(); i++)
            patterns.push_back(Pattern{rows[i], cells[i].empty() ? nullptr : cells[i].data()});
        song.patterns = patterns.data();
        song.patternCount = static_cast<int32_t>(patterns.size());
        song.usedPatternCount = song.patternCount;
        song.instruments = instruments.empty() ? nullptr : instruments.data();
        song.instrumentCount = static_cast<int16_t>(instruments.size());
        Behaviour behaviour{};
        if (!behaviourForSet(set, &behaviour))
            ADD_FAILURE() << "no behaviour set " << set;
        resetSongState(&song, behaviour, &state);
    }

    void tick(int count = 1)
    {
        for (int i = 0; i < count; i++)
            xmTick(&song, &state);
    }

    // Runs ticks until the next tick 0 has been played (one whole row from a row start).
    void row() { do tick(); while (state.tick != 0); }

    Channel& channel(int n) { return state.channels[n]; }
    // The voice channel n plays on now (null for none).
    Voice* voice(int n) { return channelVoice(&state, &state.channels[n]); }
};

using Position = std::pair<int, int>;   // (order, row)

// The (order, row) of every row that starts within `ticks` calls of the tick function.
inline std::vector<Position> rowsPlayed(SequencerRig& rig, int ticks)
{
    std::vector<Position> played;
    for (int i = 0; i < ticks; i++) {
        bool rowStart = rig.state.tick == 0;
        rig.tick();
        if (rowStart)
            played.push_back({rig.state.order, rig.state.row});
    }
    return played;
}
