// What a host shows of a loaded module: the facts its header states, what each behaviour set's
// scan found, the order list and the patterns' cells in the library's own words.
#include <cstring>

#include "quillmere/quillmere.h"

#include "playback/module_object.h"
#include "player/behaviour.h"
#include "player/duration.h"
#include "song/song.h"
#include "song/xm_format.h"
#include "song/xm_info.h"

namespace {

bool knownSet(int32_t compat) { return compat == QUILLMERE_COMPAT_EXACT || compat == QUILLMERE_COMPAT_FT2; }

void copyName(char* out, const char* name)
{
    std::strncpy(out, name, QUILLMERE_NAME_BYTES - 1);
    out[QUILLMERE_NAME_BYTES - 1] = 0;
}

// The effect an XM Exy command names by its x.
uint8_t extendedEffect(uint8_t sub)
{
    static const uint8_t effects[16] = {
        QUILLMERE_EFFECT_SET_FILTER,          QUILLMERE_EFFECT_FINE_PORTAMENTO_UP,
        QUILLMERE_EFFECT_FINE_PORTAMENTO_DOWN, QUILLMERE_EFFECT_GLISSANDO,
        QUILLMERE_EFFECT_VIBRATO_WAVEFORM,    QUILLMERE_EFFECT_SET_FINETUNE,
        QUILLMERE_EFFECT_PATTERN_LOOP,        QUILLMERE_EFFECT_TREMOLO_WAVEFORM,
        QUILLMERE_EFFECT_SET_PANNING_COARSE,  QUILLMERE_EFFECT_RETRIGGER,
        QUILLMERE_EFFECT_FINE_VOLUME_UP,      QUILLMERE_EFFECT_FINE_VOLUME_DOWN,
        QUILLMERE_EFFECT_NOTE_CUT,            QUILLMERE_EFFECT_NOTE_DELAY,
        QUILLMERE_EFFECT_PATTERN_DELAY,       QUILLMERE_EFFECT_INVERT_LOOP,
    };
    return effects[sub & 0x0F];
}

// THE ONE PLACE that maps the song's internal cells to public ones: the song holds a file's cell
// bytes today, so this reads them as XM numbers. When the song speaks its own words, only this
// function changes.
quillmere_cell publicCell(const Cell& cell)
{
    quillmere_cell out{};
    if (cell.note == NOTE_KEY_OFF || cell.note == XM_NOTE_KEY_OFF)
        out.note = QUILLMERE_NOTE_KEY_OFF;
    else if (cell.note == QUILLMERE_NOTE_CUT)
        out.note = QUILLMERE_NOTE_CUT - 1;   // a byte no XM file means as a cut: still no note
    else
        out.note = cell.note;
    out.instrument = cell.instrument;

    const uint8_t volume = cell.volumeColumn;
    static const uint8_t volumeCommands[16] = {
        0, 0, 0, 0, 0, 0,   // 0x00..0x5F: set volume (from 0x10) or nothing
        QUILLMERE_VOLUME_SLIDE_DOWN,   QUILLMERE_VOLUME_SLIDE_UP,
        QUILLMERE_VOLUME_FINE_DOWN,    QUILLMERE_VOLUME_FINE_UP,
        QUILLMERE_VOLUME_VIBRATO_SPEED, QUILLMERE_VOLUME_VIBRATO,
        QUILLMERE_VOLUME_SET_PANNING,  QUILLMERE_VOLUME_PANNING_SLIDE_LEFT,
        QUILLMERE_VOLUME_PANNING_SLIDE_RIGHT, QUILLMERE_VOLUME_TONE_PORTAMENTO,
    };
    if (volume >= VOL_SET_BASE && volume <= VOL_SET_MAX) {
        out.volume_command = QUILLMERE_VOLUME_SET;
        out.volume_value = uint8_t(volume - VOL_SET_BASE);
    } else if (volumeCommands[volume >> 4] != QUILLMERE_VOLUME_NONE) {
        out.volume_command = volumeCommands[volume >> 4];
        out.volume_value = volume & 0x0F;
    }

    const uint8_t param = cell.param;
    out.effect_value = param;
    switch (cell.effect) {
    case FX_ARPEGGIO: out.effect = param != 0 ? QUILLMERE_EFFECT_ARPEGGIO : QUILLMERE_EFFECT_NONE; break;
    case FX_PORTA_UP: out.effect = QUILLMERE_EFFECT_PORTAMENTO_UP; break;
    case FX_PORTA_DOWN: out.effect = QUILLMERE_EFFECT_PORTAMENTO_DOWN; break;
    case FX_TONE_PORTA: out.effect = QUILLMERE_EFFECT_TONE_PORTAMENTO; break;
    case FX_VIBRATO: out.effect = QUILLMERE_EFFECT_VIBRATO; break;
    case FX_TONE_PORTA_VOLSLIDE: out.effect = QUILLMERE_EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE; break;
    case FX_VIBRATO_VOLSLIDE: out.effect = QUILLMERE_EFFECT_VIBRATO_VOLUME_SLIDE; break;
    case FX_TREMOLO: out.effect = QUILLMERE_EFFECT_TREMOLO; break;
    case FX_SET_PAN: out.effect = QUILLMERE_EFFECT_SET_PANNING; break;
    case FX_SAMPLE_OFFSET: out.effect = QUILLMERE_EFFECT_SAMPLE_OFFSET; break;
    case FX_VOLUME_SLIDE: out.effect = QUILLMERE_EFFECT_VOLUME_SLIDE; break;
    case FX_POSITION_JUMP: out.effect = QUILLMERE_EFFECT_POSITION_JUMP; break;
    case FX_SET_VOLUME: out.effect = QUILLMERE_EFFECT_SET_VOLUME; break;
    case FX_PATTERN_BREAK: out.effect = QUILLMERE_EFFECT_PATTERN_BREAK; break;
    case FX_EXTENDED:
        out.effect = extendedEffect(uint8_t(param >> 4));
        out.effect_value = param & 0x0F;
        break;
    case FX_SPEED_TEMPO: out.effect = param < 0x20 ? QUILLMERE_EFFECT_SET_SPEED : QUILLMERE_EFFECT_SET_TEMPO; break;
    case FX_GLOBAL_VOLUME: out.effect = QUILLMERE_EFFECT_SET_GLOBAL_VOLUME; break;
    case FX_GLOBAL_VOLUME_SLIDE: out.effect = QUILLMERE_EFFECT_GLOBAL_VOLUME_SLIDE; break;
    case FX_KEY_OFF: out.effect = QUILLMERE_EFFECT_KEY_OFF; break;
    case FX_ENVELOPE_POSITION: out.effect = QUILLMERE_EFFECT_SET_ENVELOPE_POSITION; break;
    case FX_PAN_SLIDE: out.effect = QUILLMERE_EFFECT_PANNING_SLIDE; break;
    case FX_MULTI_RETRIG: out.effect = QUILLMERE_EFFECT_MULTI_RETRIGGER; break;
    case FX_TREMOR: out.effect = QUILLMERE_EFFECT_TREMOR; break;
    case FX_EXTRA_FINE_PORTA:
        out.effect = (param >> 4) == XFX_EXTRA_FINE_UP     ? QUILLMERE_EFFECT_EXTRA_FINE_PORTAMENTO_UP
                     : (param >> 4) == XFX_EXTRA_FINE_DOWN ? QUILLMERE_EFFECT_EXTRA_FINE_PORTAMENTO_DOWN
                                                            : QUILLMERE_EFFECT_UNKNOWN;
        out.effect_value = out.effect == QUILLMERE_EFFECT_UNKNOWN ? param : param & 0x0F;
        break;
    default: out.effect = QUILLMERE_EFFECT_UNKNOWN; break;
    }
    return out;
}

}  // namespace

bool quillmere_module_get_facts(const quillmere_module* module, quillmere_module_facts* facts)
{
    XmInfo info;
    if (module == nullptr || facts == nullptr || !xmReadInfo(moduleSong(module), &info))
        return false;
    const Song* song = moduleSong(module);
    std::memset(facts, 0, sizeof *facts);
    std::strncpy(facts->format, song->formatName != nullptr ? song->formatName : "", QUILLMERE_FORMAT_BYTES - 1);
    facts->compat = song->defaultBehaviourSet;
    copyName(facts->title, info.moduleName);
    copyName(facts->tracker, info.trackerName);
    facts->version = info.version;
    facts->channels = info.channels;
    facts->orders = info.songLength;
    facts->restart = info.restartPosition;
    facts->patterns = info.patterns;
    facts->instruments = info.instruments;
    facts->speed = info.speed;
    facts->tempo = info.bpm;
    facts->linear = (info.flags & SONG_FLAG_LINEAR) != 0;
    facts->named_instruments = info.namedInstruments;
    return true;
}

bool quillmere_module_get_scan(const quillmere_module* module, int32_t compat, quillmere_module_scan* scan)
{
    if (module == nullptr || scan == nullptr || !knownSet(compat))
        return false;
    const SongDuration& duration = *moduleDuration(module, compat);
    scan->duration_frames = duration.frames;
    scan->duration_bounded = duration.bounded;
    scan->rows = duration.rows;
    scan->subsongs = moduleSubsongCount(module, compat);
    return true;
}

bool quillmere_module_get_subsong_by(const quillmere_module* module, int32_t compat, int32_t index,
                                     quillmere_subsong* subsong)
{
    if (module == nullptr || subsong == nullptr || !knownSet(compat) || index < 0 ||
        index >= moduleSubsongCount(module, compat))
        return false;
    const Subsong& found = moduleSubsongs(module, compat)[index];
    subsong->first_order = found.firstOrder;
    subsong->duration_frames = found.frames;
    subsong->duration_bounded = found.bounded;
    subsong->orders = found.orderCount;
    return true;
}

int64_t quillmere_module_order_frame(const quillmere_module* module, int32_t compat, int32_t order)
{
    if (module == nullptr || !knownSet(compat) || order < 0 || order >= moduleSong(module)->songLength)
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

int32_t quillmere_module_pattern_rows(const quillmere_module* module, int32_t pattern)
{
    const Song* song = module != nullptr ? moduleSong(module) : nullptr;
    return song != nullptr && pattern >= 0 && pattern < song->patternCount ? song->patterns[pattern].rows : 0;
}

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
