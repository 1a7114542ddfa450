// What a host shows of a loaded module: the facts its header states, what each behaviour set's
// scan found, the order list and the patterns' cells in the library's own words.
#include <cstring>

#include "quillmere/quillmere.h"

#include "playback/module_object.h"
#include "playback/public_cell.h"
#include "playback/sets.h"
#include "player/behaviour.h"
#include "player/duration.h"
#include "song/song.h"

namespace {

// THE ONE PLACE where the song's cells meet the public ones. The public lists name the same
// commands in the same order as song/cell.h, so effects pass as they are; the volume column has
// one command the public list leaves out (VOLUME_INERT: a byte that does nothing shows nothing).
static_assert(int(EFFECT_ARPEGGIO) == QUILLMERE_EFFECT_ARPEGGIO && int(EFFECT_EXTRA_FINE_PORTA_DOWN) == QUILLMERE_EFFECT_EXTRA_FINE_PORTAMENTO_DOWN &&
                  int(EFFECT_SET_FINETUNE) == QUILLMERE_EFFECT_SET_FINETUNE && int(EFFECT_TREMOLO_WAVEFORM) == QUILLMERE_EFFECT_TREMOLO_WAVEFORM &&
                  int(EFFECT_ENVELOPE_POSITION) == QUILLMERE_EFFECT_SET_ENVELOPE_POSITION && int(EFFECT_KEY_OFF) == QUILLMERE_EFFECT_KEY_OFF &&
                  int(EFFECT_SET_TEMPO) == QUILLMERE_EFFECT_SET_TEMPO,
              "the public effects are the song's, in the same order");
constexpr uint8_t PUBLIC_NOTE_NONE_ABOVE = QUILLMERE_NOTE_HIGHEST + 1;   // a damaged file's note past the keyboard

// Indexed by the song's volume command, it gives the public one. INERT maps to NONE, so publicCell
// hides it, and songCell never produces it because it skips NONE.
const uint8_t PUBLIC_VOLUME[] = {
    QUILLMERE_VOLUME_NONE,           QUILLMERE_VOLUME_SET,         QUILLMERE_VOLUME_NONE /* INERT */,
    QUILLMERE_VOLUME_SLIDE_DOWN,     QUILLMERE_VOLUME_SLIDE_UP,    QUILLMERE_VOLUME_FINE_DOWN,
    QUILLMERE_VOLUME_FINE_UP,        QUILLMERE_VOLUME_VIBRATO_SPEED, QUILLMERE_VOLUME_VIBRATO,
    QUILLMERE_VOLUME_SET_PANNING,    QUILLMERE_VOLUME_PANNING_SLIDE_LEFT, QUILLMERE_VOLUME_PANNING_SLIDE_RIGHT,
    QUILLMERE_VOLUME_TONE_PORTAMENTO,
};
// One entry for each song command from 0 to VOLUME_TONE_PORTA, so indexing with any command up to
// it stays inside the table.
static_assert(sizeof PUBLIC_VOLUME == VOLUME_TONE_PORTA + 1, "a public command for every volume command");

// Key-off and cut take their public codes; other notes up to NOTE_HIGHEST pass unchanged, and any
// higher note shows as PUBLIC_NOTE_NONE_ABOVE.
quillmere_cell publicCell(const Cell& cell)
{
    quillmere_cell out{};
    if (cell.note == NOTE_KEY_OFF)
        out.note = QUILLMERE_NOTE_KEY_OFF;
    else if (cell.note == NOTE_CUT)
        out.note = QUILLMERE_NOTE_CUT;
    else
        out.note = cell.note <= NOTE_HIGHEST ? uint8_t(cell.note) : PUBLIC_NOTE_NONE_ABOVE;
    out.instrument = cell.instrument;
    // A command past the table, or one with no public name, leaves both command and value at zero,
    // so an inert byte's value is not shown either.
    if (cell.volumeCommand <= VOLUME_TONE_PORTA && PUBLIC_VOLUME[cell.volumeCommand] != QUILLMERE_VOLUME_NONE) {
        out.volume_command = PUBLIC_VOLUME[cell.volumeCommand];
        out.volume_value = cell.volumeValue;
    }
    out.effect = cell.effect;
    // With no effect the value is cleared, so a leftover parameter byte shows nothing.
    out.effect_value = cell.effect != EFFECT_NONE ? cell.effectValue : 0;
    return out;
}

}  // namespace

// The reverse of publicCell. Notes other than key-off and cut pass as given, even above the
// keyboard. The volume command is found by searching the table; the loop does not stop at a match,
// but only NONE appears twice and NONE is skipped.
Cell songCell(const quillmere_cell& cell)
{
    Cell out{};
    if (cell.note == QUILLMERE_NOTE_KEY_OFF)
        out.note = NOTE_KEY_OFF;
    else if (cell.note == QUILLMERE_NOTE_CUT)
        out.note = NOTE_CUT;
    else
        out.note = cell.note;
    out.instrument = cell.instrument;
    for (uint8_t command = 0; command <= VOLUME_TONE_PORTA; command++)
        if (cell.volume_command != QUILLMERE_VOLUME_NONE && PUBLIC_VOLUME[command] == cell.volume_command) {
            out.volumeCommand = VolumeCommand(command);
            out.volumeValue = cell.volume_value;
        }
    // Only public effects up to SET_TEMPO, other than NONE, are taken; any other effect leaves
    // effect and value as Cell{} sets them.
    if (cell.effect <= QUILLMERE_EFFECT_SET_TEMPO && cell.effect != QUILLMERE_EFFECT_NONE) {
        out.effect = Effect(cell.effect);
        out.effectValue = cell.effect_value;
    }
    return out;
}


// Reports what the file's header states (its order, pattern and instrument counts before any
// bound), unlike quillmere_module_get_info, which gives what was loaded.
bool quillmere_module_get_facts(const quillmere_module* module, quillmere_module_facts* facts)
{
    if (module == nullptr || facts == nullptr)
        return false;
    const Song* song = moduleSong(module);
    std::memset(facts, 0, sizeof *facts);
    // strncpy writes at most QUILLMERE_FORMAT_BYTES - 1 bytes and the memset has already zeroed
    // the last one, so the text always ends in a 0; a missing format name gives empty text.
    std::strncpy(facts->format, song->formatName != nullptr ? song->formatName : "", QUILLMERE_FORMAT_BYTES - 1);
    facts->compat = song->defaultBehaviourSet;
    moduleCopyName(facts->title, song->title);
    moduleCopyName(facts->tracker, song->tracker);
    facts->version = song->version;
    facts->channels = song->channelCount;
    facts->orders = song->fileSongLength;   // as the file states them, before any bound
    facts->restart = song->restartPosition;
    facts->patterns = song->filePatternCount;
    facts->instruments = song->fileInstrumentCount;
    facts->speed = song->defaultSpeed;
    facts->tempo = song->defaultBpm;
    facts->linear = song->linearPeriods;
    facts->named_instruments = song->namedInstrumentCount;
    return true;
}

// Unlike moduleDuration, which falls back to the exact set, an unknown compat is refused here.
bool quillmere_module_get_scan(const quillmere_module* module, int32_t compat, quillmere_module_scan* scan)
{
    if (module == nullptr || scan == nullptr || !playbackSetKnown(compat))
        return false;
    const SongDuration& duration = *moduleDuration(module, compat);
    scan->duration_frames = duration.frames;
    scan->duration_bounded = duration.bounded;
    scan->rows = duration.rows;
    scan->subsongs = moduleSubsongCount(module, compat);
    return true;
}

// index runs from 0 to the set's subsong count minus one; the count is at least one for any loaded
// module.
bool quillmere_module_get_subsong_by(const quillmere_module* module, int32_t compat, int32_t index,
                                     quillmere_subsong* subsong)
{
    if (module == nullptr || subsong == nullptr || !playbackSetKnown(compat) || index < 0 ||
        index >= moduleSubsongCount(module, compat))
        return false;
    const Subsong& found = moduleSubsongs(module, compat)[index];
    subsong->first_order = found.firstOrder;
    subsong->duration_frames = found.frames;
    subsong->duration_bounded = found.bounded;
    subsong->orders = found.orderCount;
    return true;
}

// The frame at which the set's scan first reached this order; -1 for an order outside the song or
// one the scan never reached.
int64_t quillmere_module_order_frame(const quillmere_module* module, int32_t compat, int32_t order)
{
    if (module == nullptr || !playbackSetKnown(compat) || order < 0 || order >= moduleSong(module)->songLength)
        return -1;
    const OrderStart& start = moduleDuration(module, compat)->orders[order];
    return start.reached ? start.frame : -1;
}

int32_t quillmere_module_order_pattern(const quillmere_module* module, int32_t order)
{
    if (module == nullptr || order < 0 || order >= moduleSong(module)->songLength)
        return -1;
    return moduleSong(module)->orderTable[order];
}

// Returns 0 for a null module or a pattern number outside the song, which
// quillmere_module_get_pattern takes as its sign of failure.
int32_t quillmere_module_pattern_rows(const quillmere_module* module, int32_t pattern)
{
    const Song* song = module != nullptr ? moduleSong(module) : nullptr;
    return song != nullptr && pattern >= 0 && pattern < song->patternCount ? song->patterns[pattern].rows : 0;
}

// Returns rows times channels even when cells is null or room is smaller, so a host can ask for
// the size first. Only the first room cells are copied: a 64-row, 8-channel pattern with room 100
// fills 100 cells and returns 512. An unknown or empty pattern returns -1.
int32_t quillmere_module_get_pattern(const quillmere_module* module, int32_t pattern, quillmere_cell* cells,
                                     int32_t room)
{
    int32_t rows = quillmere_module_pattern_rows(module, pattern);
    if (rows <= 0)
        return -1;
    const Song* song = moduleSong(module);
    const int32_t count = rows * song->channelCount;
    const Cell* from = song->patterns[pattern].cells;
    for (int32_t i = 0; cells != nullptr && i < count && i < room; i++)
        cells[i] = publicCell(from[i]);
    return count;
}
