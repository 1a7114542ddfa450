// XM's five cell bytes in the engine's words: what each byte value decodes to, and the XM bytes a
// view spells a decoded cell with.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "song/xm/xm_cells.h"
#include "song/xm/xm_format.h"
#include "support/cells.h"

namespace {

std::string describe(const Cell& c)
{
    return "note " + std::to_string(c.note) + " ins " + std::to_string(c.instrument) + " vol " +
           std::to_string(int(c.volumeCommand)) + "/" + std::to_string(c.volumeValue) + " fx " +
           std::to_string(int(c.effect)) + "/" + std::to_string(c.effectValue);
}

TEST(XmCells, NotesAndInstruments)
{
    const struct {
        uint8_t note, instrument;
        uint16_t expectNote;
        uint8_t expectInstrument;
    } cases[] = {
        {0, 0, NOTE_NONE, 0},     {1, 1, 1, 1},          {96, 128, 96, 128},
        {97, 0, NOTE_KEY_OFF, 0}, {255, 3, NOTE_KEY_OFF, 3},
        // Bytes past the keyboard stay as given; instruments past 128 name none.
        {98, 129, 98, 0},         {254, 255, 254, 0},
    };
    for (const auto& c : cases) {
        const Cell cell = decodeXmCell(XmCell{c.note, c.instrument, 0, 0, 0});
        EXPECT_EQ(cell.note, c.expectNote) << int(c.note);
        EXPECT_EQ(cell.instrument, c.expectInstrument) << int(c.instrument);
    }
}

TEST(XmCells, VolumeColumn)
{
    const struct {
        uint8_t byte;
        VolumeCommand command;
        uint8_t value;
    } cases[] = {
        {0x00, VOLUME_NONE, 0},
        {0x01, VOLUME_NONE, 0},   // below the set range: no command at all
        {0x0F, VOLUME_NONE, 0},
        {0x10, VOLUME_SET, 0},
        {0x50, VOLUME_SET, 64},
        {0x51, VOLUME_INERT, 0},  // past volume 64: nothing, but still a volume command
        {0x5F, VOLUME_INERT, 0},
        {0x63, VOLUME_SLIDE_DOWN, 3},
        {0x7F, VOLUME_SLIDE_UP, 15},
        {0x80, VOLUME_FINE_SLIDE_DOWN, 0},
        {0x95, VOLUME_FINE_SLIDE_UP, 5},
        {0xA4, VOLUME_VIBRATO_SPEED, 4},
        {0xB7, VOLUME_VIBRATO, 7},
        {0xC5, VOLUME_SET_PAN, 80},
        {0xCF, VOLUME_SET_PAN, 240},
        {0xD2, VOLUME_PAN_SLIDE_LEFT, 2},
        {0xE0, VOLUME_PAN_SLIDE_RIGHT, 0},
        {0xF0, VOLUME_TONE_PORTA, 0},
        {0xF4, VOLUME_TONE_PORTA, 64},
    };
    for (const auto& c : cases) {
        const Cell cell = decodeXmCell(XmCell{0, 0, c.byte, 0, 0});
        EXPECT_EQ(cell.volumeCommand, c.command) << std::hex << int(c.byte);
        EXPECT_EQ(cell.volumeValue, c.value) << std::hex << int(c.byte);
        EXPECT_EQ(cell.effect, EFFECT_NONE);
    }
}

TEST(XmCells, Effects)
{
    const struct {
        uint8_t effect, param;
        Effect expect;
        uint8_t value;
    } cases[] = {
        {FX_ARPEGGIO, 0x00, EFFECT_NONE, 0},   // 000 is the empty column
        {FX_ARPEGGIO, 0x37, EFFECT_ARPEGGIO, 0x37},
        {FX_PORTA_UP, 0x21, EFFECT_PORTA_UP, 0x21},
        {FX_PORTA_DOWN, 0x00, EFFECT_PORTA_DOWN, 0},
        {FX_TONE_PORTA, 0x44, EFFECT_TONE_PORTA, 0x44},
        {FX_VIBRATO, 0x5A, EFFECT_VIBRATO, 0x5A},
        {FX_TONE_PORTA_VOLSLIDE, 0x0C, EFFECT_TONE_PORTA_VOLUME_SLIDE, 0x0C},
        {FX_VIBRATO_VOLSLIDE, 0x0C, EFFECT_VIBRATO_VOLUME_SLIDE, 0x0C},
        {FX_TREMOLO, 0x38, EFFECT_TREMOLO, 0x38},
        {FX_SET_PAN, 0x80, EFFECT_SET_PAN, 0x80},
        {FX_SAMPLE_OFFSET, 0x02, EFFECT_SAMPLE_OFFSET, 2},
        {FX_VOLUME_SLIDE, 0xF0, EFFECT_VOLUME_SLIDE, 0xF0},
        {FX_POSITION_JUMP, 0x09, EFFECT_POSITION_JUMP, 9},
        {FX_SET_VOLUME, 0xFF, EFFECT_SET_VOLUME, 0xFF},
        // Dxy: the row in decimal digits; a row past 63 is row 0.
        {FX_PATTERN_BREAK, 0x25, EFFECT_PATTERN_BREAK, 25},
        {FX_PATTERN_BREAK, 0x3F, EFFECT_PATTERN_BREAK, 45},
        {FX_PATTERN_BREAK, 0x63, EFFECT_PATTERN_BREAK, 63},
        {FX_PATTERN_BREAK, 0x64, EFFECT_PATTERN_BREAK, 0},
        {FX_PATTERN_BREAK, 0xFF, EFFECT_PATTERN_BREAK, 0},
        // Fxx: speed below 32 (0 included), tempo from 32.
        {FX_SPEED_TEMPO, 0x00, EFFECT_SET_SPEED, 0},
        {FX_SPEED_TEMPO, 0x1F, EFFECT_SET_SPEED, 31},
        {FX_SPEED_TEMPO, 0x20, EFFECT_SET_TEMPO, 32},
        {FX_GLOBAL_VOLUME, 0x50, EFFECT_SET_GLOBAL_VOLUME, 0x50},
        {FX_GLOBAL_VOLUME_SLIDE, 0x05, EFFECT_GLOBAL_VOLUME_SLIDE, 5},
        {FX_KEY_OFF, 0x00, EFFECT_KEY_OFF, 0},
        {FX_KEY_OFF, 0xFF, EFFECT_KEY_OFF, 0xFF},
        {FX_ENVELOPE_POSITION, 0x20, EFFECT_ENVELOPE_POSITION, 0x20},
        {FX_PAN_SLIDE, 0x0A, EFFECT_PAN_SLIDE, 0x0A},
        {FX_MULTI_RETRIG, 0x93, EFFECT_MULTI_RETRIG, 0x93},
        {FX_TREMOR, 0x21, EFFECT_TREMOR, 0x21},
        // Xxy: X1y and X2y only.
        {FX_EXTRA_FINE_PORTA, 0x17, EFFECT_EXTRA_FINE_PORTA_UP, 7},
        {FX_EXTRA_FINE_PORTA, 0x20, EFFECT_EXTRA_FINE_PORTA_DOWN, 0},
        {FX_EXTRA_FINE_PORTA, 0x03, EFFECT_NONE, 0},
        {FX_EXTRA_FINE_PORTA, 0x33, EFFECT_NONE, 0},
        // Exy: each sub-effect an effect of its own; E8x's pan in steps of 16.
        {FX_EXTENDED, 0x05, EFFECT_NONE, 0},
        {FX_EXTENDED, 0x13, EFFECT_FINE_PORTA_UP, 3},
        {FX_EXTENDED, 0x2F, EFFECT_FINE_PORTA_DOWN, 15},
        {FX_EXTENDED, 0x31, EFFECT_GLISSANDO, 1},
        {FX_EXTENDED, 0x46, EFFECT_VIBRATO_WAVEFORM, 6},
        {FX_EXTENDED, 0x57, EFFECT_SET_FINETUNE, 7},
        {FX_EXTENDED, 0x60, EFFECT_PATTERN_LOOP, 0},
        {FX_EXTENDED, 0x75, EFFECT_TREMOLO_WAVEFORM, 5},
        {FX_EXTENDED, 0x8B, EFFECT_SET_PAN, 0xB0},
        {FX_EXTENDED, 0x90, EFFECT_RETRIGGER, 0},
        {FX_EXTENDED, 0xA5, EFFECT_FINE_VOLUME_UP, 5},
        {FX_EXTENDED, 0xB6, EFFECT_FINE_VOLUME_DOWN, 6},
        {FX_EXTENDED, 0xC3, EFFECT_NOTE_CUT, 3},
        {FX_EXTENDED, 0xD0, EFFECT_NOTE_DELAY, 0},
        {FX_EXTENDED, 0xE2, EFFECT_PATTERN_DELAY, 2},
        {FX_EXTENDED, 0xFF, EFFECT_NONE, 0},
        // The letters without a meaning here, and numbers past the last letter.
        {18, 0x12, EFFECT_NONE, 0},
        {22, 0x40, EFFECT_NONE, 0},
        {34, 0x01, EFFECT_NONE, 0},
        {0xFF, 0xFF, EFFECT_NONE, 0},
    };
    for (const auto& c : cases) {
        const Cell cell = decodeXmCell(XmCell{0, 0, 0, c.effect, c.param});
        EXPECT_EQ(cell.effect, c.expect) << int(c.effect) << " " << std::hex << int(c.param);
        EXPECT_EQ(cell.effectValue, c.value) << int(c.effect) << " " << std::hex << int(c.param);
        EXPECT_EQ(cell.volumeCommand, VOLUME_NONE);
    }
}

// Spelled in XM bytes, every decoded cell decodes to itself again: a view shows what plays.
TEST(XmCells, EverySpellingDecodesToWhatWasRead)
{
    for (int effect = 0; effect < 256; effect++) {
        for (int param = 0; param < 256; param += effect < 36 ? 1 : 17) {
            const uint8_t volume = static_cast<uint8_t>(param ^ effect);
            const uint8_t note = static_cast<uint8_t>(param * 7 + effect);
            const Cell read = decodeXmCell(XmCell{note, uint8_t(param), volume, uint8_t(effect), uint8_t(param)});
            const Cell again = decodeXmCell(encodeXmCell(read));
            ASSERT_TRUE(again == read) << describe(read) << " came back as " << describe(again);
        }
    }
}

// Where XM has one spelling a cell comes back byte for byte; the other spellings of the same
// action come back in the common one.
TEST(XmCells, SpellingOfTheCommonForms)
{
    const struct {
        XmCell read, spelled;
    } cases[] = {
        {{49, 1, 0x40, FX_SET_VOLUME, 0x20}, {49, 1, 0x40, FX_SET_VOLUME, 0x20}},
        {{97, 0, 0xC4, FX_PATTERN_BREAK, 0x25}, {97, 0, 0xC4, FX_PATTERN_BREAK, 0x25}},
        {{255, 0, 0, FX_EXTENDED, 0xD3}, {97, 0, 0, FX_EXTENDED, 0xD3}},
        {{0, 0, 0x05, FX_EXTENDED, 0x8B}, {0, 0, 0, FX_SET_PAN, 0xB0}},
        {{0, 0, 0x5A, FX_PATTERN_BREAK, 0x70}, {0, 0, 0x51, FX_PATTERN_BREAK, 0x00}},
        {{0, 0, 0xF3, 18, 0x44}, {0, 0, 0xF3, 0, 0}},
    };
    for (const auto& c : cases) {
        const XmCell out = encodeXmCell(decodeXmCell(c.read));
        EXPECT_EQ(out.note, c.spelled.note);
        EXPECT_EQ(out.instrument, c.spelled.instrument);
        EXPECT_EQ(out.volume, c.spelled.volume) << std::hex << int(c.read.volume);
        EXPECT_EQ(out.effect, c.spelled.effect) << int(c.read.effect);
        EXPECT_EQ(out.param, c.spelled.param) << std::hex << int(c.read.param);
    }
}

}  // namespace
