/*
 * Builds the module player's screen text: a header from a ViewModule, a status line with level
 * meters from a ViewStatus, a key list and a line counter. viewModuleOf fills a ViewModule from a
 * loaded library module, and viewHeader reads it. viewHeader and viewStatus write into the
 * caller's buffer through a Text. Each line is first made in its own 256-byte buffer, then copied
 * in by putLine, which cuts it to 79 bytes. The utf8 flag picks box-drawing rules and eighth-block
 * meters, otherwise plain ASCII.
 */
#include "app/player_view.h"

#include <cstring>

#include "app/text.h"

namespace {

const char RULE_UTF8[] = "\xE2\x94\x80";   // a light horizontal line
// Eighths of a cell, from empty to full.
const char* const BAR_UTF8[9] = {" ", "\xE2\x96\x8F", "\xE2\x96\x8E", "\xE2\x96\x8D", "\xE2\x96\x8C",
                                 "\xE2\x96\x8B", "\xE2\x96\x8A", "\xE2\x96\x89", "\xE2\x96\x88"};
constexpr int METER_CELLS = 3;      // a meter is three cells wide: 24 steps
// Sixteen meters of four columns each (a space and three cells) make a 64-column line.
constexpr int METERS_PER_LINE = 16;
// Each name cell is padded to 26 bytes, so three cells fill 78 of the 79 columns a line may use.
constexpr int NAME_COLUMN = 26;     // three columns of instrument names

void put(Text* t, const char* text) { textPut(t, text); }

// One line: cut to 79 columns (ASCII only) or padded to `width`, then ended. The line is made in
// a buffer of its own first, so that the cut applies to it alone.
void putLine(Text* t, int width, const Text& line)
{
    size_t length = line.length;
    if (length > size_t(VIEW_WIDTH - 1))
        length = VIEW_WIDTH - 1;
    textPut(t, line.out, length);
    // With width 0, which every caller here passes, this loop adds nothing and only the line feed
    // follows.
    for (size_t i = length; int(i) < width && i < line.room - 1; i++)
        textPut(t, " ", 1);
    if (width == 0)
        textPut(t, "\n", 1);
}

void putRule(Text* t, bool utf8)
{
    // 79 copies of the rule character; in UTF-8 each one is three bytes, so a rule takes 237 bytes
    // of the buffer.
    for (int i = 0; i < VIEW_WIDTH - 1; i++)
        put(t, utf8 ? RULE_UTF8 : "-");
    put(t, "\n");
}

bool blank(const char* name)
{
    // Stops at the terminator, so a name with no characters at all counts as blank too.
    for (const char* c = name; *c != 0; c++)
        if (*c != ' ')
            return false;
    return true;
}

}  // namespace

size_t formatTime(int64_t frames, int32_t rate, char* out, size_t room)
{
    // The library counts time at its own rate; a frame count at another rate is brought to it.
    if (rate > 0 && rate != QUILLMERE_MIX_RATE)
        frames = frames * QUILLMERE_MIX_RATE / rate;
    return quillmere_time_text(frames, out, room);
}

size_t printableName(const char* name, char* out, size_t room) { return quillmere_text_printable(name, out, room); }

bool viewModuleOf(const quillmere_module* module, int32_t compat, const char* fileName, ViewModule* view)
{
    quillmere_module_scan scan;
    // Facts and scan must both succeed before any name is filled; the scan is made for compat
    // because the duration and the subsong count depend on the behaviour set.
    if (view == nullptr || fileName == nullptr || !quillmere_module_get_facts(module, &view->facts) ||
        !quillmere_module_get_scan(module, compat, &scan))
        return false;
    // At most 128 names; the clamped count is stored back in facts.named_instruments, so
    // viewHeader never reads past the array.
    int32_t named = view->facts.named_instruments < VIEW_MAX_INSTRUMENTS ? view->facts.named_instruments
                                                                         : VIEW_MAX_INSTRUMENTS;
    for (int32_t i = 0; i < VIEW_MAX_INSTRUMENTS; i++) {
        // Slots past the named ones, and a null name, become empty strings, so all 128 entries are
        // defined.
        const char* name = i < named ? quillmere_module_name(module, i, -1) : nullptr;
        // Copies at most 63 bytes and then forces the last byte to 0, because strncpy leaves a
        // full-length name unterminated.
        std::strncpy(view->instrumentNames[i], name != nullptr ? name : "", QUILLMERE_NAME_BYTES - 1);
        view->instrumentNames[i][QUILLMERE_NAME_BYTES - 1] = 0;
    }
    view->facts.named_instruments = named;
    printableName(fileName, view->fileName, sizeof view->fileName);
    view->durationFrames = scan.duration_frames;
    view->durationBounded = scan.duration_bounded;
    view->subsongs = scan.subsongs;
    // Only the FT2 set shows as FT2; any other compat value is shown as exact.
    view->ft2 = compat == QUILLMERE_COMPAT_FT2;
    return true;
}

// Writes four module lines and a rule, then the instrument table and a second rule when some name
// is not blank; returns the bytes written, not counting the terminator.
size_t viewHeader(const ViewModule& module, int32_t rate, bool utf8, char* out, size_t room)
{
    Text t = textOver(out, room);
    const quillmere_module_facts& info = module.facts;
    char name[VIEW_NAME_BYTES], tracker[VIEW_NAME_BYTES], time[32], lineBytes[256];
    printableName(info.title, name, sizeof name);
    printableName(info.tracker, tracker, sizeof tracker);
    formatTime(module.durationFrames, rate, time, sizeof time);

    Text line = textOver(lineBytes, sizeof lineBytes);
    textPut(&line, "Module: ");
    textPut(&line, name[0] != 0 ? name : "(no name)");
    // The file name starts at column 30 unless the title already reaches past it.
    textPadTo(&line, 30);
    textPut(&line, "File: ");
    textPut(&line, module.fileName);
    putLine(&t, 0, line);

    line = textOver(lineBytes, sizeof lineBytes);
    textPut(&line, "Tracker: ");
    textPut(&line, tracker);
    textPut(&line, " (");
    // High byte as hex, then the low byte as two hex digits: a version of 0x0104 shows as "1.04".
    textHex(&line, uint32_t(info.version >> 8), 1, false);
    textPut(&line, ".");
    textHex(&line, uint32_t(info.version & 0xFF), 2, false);
    textPut(&line, ")");
    textPadTo(&line, 36);
    textPut(&line, "Channels ");
    textDecimal(&line, info.channels);
    textPut(&line, "  Patterns ");
    textDecimal(&line, info.patterns);
    textPut(&line, "  Instruments ");
    textDecimal(&line, info.instruments);
    putLine(&t, 0, line);

    line = textOver(lineBytes, sizeof lineBytes);
    textPut(&line, "Orders ");
    textDecimal(&line, info.orders);
    textPut(&line, " (restart ");
    textDecimal(&line, info.restart);
    textPut(&line, ")  Speed ");
    textDecimal(&line, info.speed);
    textPut(&line, "  Tempo ");
    textDecimal(&line, info.tempo);
    textPut(&line, info.linear ? "  Linear" : "  Amiga");
    textPut(&line, " pitch  Duration ");
    textPut(&line, time);
    textPut(&line, module.durationBounded ? "+" : "");
    if (module.subsongs > 1) {
        textPut(&line, "  Subsongs ");
        textDecimal(&line, module.subsongs);
    }
    putLine(&t, 0, line);

    line = textOver(lineBytes, sizeof lineBytes);
    textPut(&line, module.ft2 ? "Plays as: FT2 (as Fasttracker 2 plays it)"
                             : "Plays as: exact (the carried song's own replayer)");
    putLine(&t, 0, line);
    putRule(&t, utf8);

    int32_t last = info.named_instruments;
    char shownName[VIEW_NAME_BYTES];
    // Walks back over trailing names that print as blank, so the table ends at the last named
    // instrument; blank names before it still get a cell.
    while (last > 0) {
        printableName(module.instrumentNames[last - 1], shownName, sizeof shownName);
        if (!blank(shownName))
            break;
        last--;
    }
    if (last > 0) {
        // At most 36 names in 12 rows; rows is shown / 3 rounded up, so 10 names make 4 rows.
        int32_t shown = last < VIEW_INSTRUMENT_ROWS * 3 ? last : VIEW_INSTRUMENT_ROWS * 3;
        int32_t rows = (shown + 2) / 3;
        for (int32_t r = 0; r < rows; r++) {
            line = textOver(lineBytes, sizeof lineBytes);
            for (int32_t c = 0; c < 3; c++) {
                int32_t k = c * rows + r;   // down the columns, as a list is read
                // The last column can be short: with 10 names in 4 rows, row 3 gets k = 3 and 7,
                // and k = 11 ends it.
                if (k >= shown)
                    break;
                char cellBytes[96];
                Text cell = textOver(cellBytes, sizeof cellBytes);
                printableName(module.instrumentNames[k], shownName, sizeof shownName);
                // When names were cut, the last cell counts what is left, itself included: 40
                // names in 36 cells give "... and 5 more".
                if (k == shown - 1 && shown < last) {
                    textPut(&cell, "... and ");
                    textDecimal(&cell, last - shown + 1);
                    textPut(&cell, " more");
                } else {
                    // Numbered from 1 in two capital hex digits, so k = 9 shows as "0A".
                    textHex(&cell, uint32_t(k + 1), 2, true);
                    textPut(&cell, " ");
                    textPut(&cell, shownName);
                }
                textPutField(&line, cellBytes, NAME_COLUMN, NAME_COLUMN);
            }
            // Drops the padding of the row's last cell so the line does not end in spaces.
            while (line.length > 0 && lineBytes[line.length - 1] == ' ')
                lineBytes[--line.length] = 0;
            putLine(&t, 0, line);
        }
        putRule(&t, utf8);
    }
    return t.length;
}

// Writes one status line, then meter lines of sixteen channels each; with no channels, no meter
// line follows.
size_t viewStatus(const ViewStatus& s, int32_t rate, bool utf8, char* out, size_t room)
{
    Text t = textOver(out, room);
    char elapsed[32], duration[32], lineBytes[256];
    formatTime(s.elapsedFrames, rate, elapsed, sizeof elapsed);
    formatTime(s.durationFrames, rate, duration, sizeof duration);
    Text line = textOver(lineBytes, sizeof lineBytes);
    textDecimal(&line, s.file);
    textPut(&line, "/");
    textDecimal(&line, s.files);
    textPut(&line, "  Ord ");
    textHex(&line, uint32_t(s.order), 2, true);
    textPut(&line, "/");
    textHex(&line, uint32_t(s.songLength), 2, true);
    textPut(&line, "  Pat ");
    textHex(&line, uint32_t(s.pattern), 2, true);
    textPut(&line, "  Row ");
    textHex(&line, uint32_t(s.row), 2, true);
    textPut(&line, "/");
    textHex(&line, uint32_t(s.rows), 2, true);
    textPut(&line, "  Spd ");
    textDecimal(&line, s.speed);
    textPut(&line, "  BPM ");
    textDecimal(&line, s.tempo);
    textPut(&line, "  ");
    textPut(&line, elapsed);
    textPut(&line, "/");
    textPut(&line, duration);
    textPut(&line, s.paused ? " PAUSED" : "");
    textPut(&line, s.looping ? " LOOP" : "");
    putLine(&t, 0, line);
    // Never more than the 32 meters that levels holds.
    int32_t channels = s.channels < VIEW_MAX_METERS ? s.channels : VIEW_MAX_METERS;
    for (int32_t first = 0; first < channels; first += METERS_PER_LINE) {
        for (int32_t n = first; n < channels && n < first + METERS_PER_LINE; n++) {
            // Bit n is channel n; a muted channel shows " -- ", four columns like a meter.
            if (s.muted & (1u << n)) {
                put(&t, " -- ");
                continue;
            }
            // The square root of the level, as the ear hears it: the least sound shows, and a
            // quiet channel still moves the meter. Steps run 0..24 (three cells of eighths).
            const int32_t most = METER_CELLS * 8;
            int32_t steps = 0;
            // Smallest steps with steps² × 255 ≥ 576 × level, or 24: level 255 gives 24; level 64
            // gives 13 (12² × 255 = 36,720 is below 36,864); level 1 gives 2; level 0 gives 0.
            while (steps < most && steps * steps * 255 < most * most * s.levels[n])
                steps++;
            put(&t, " ");
            for (int32_t cell = 0; cell < METER_CELLS; cell++) {
                // Each cell takes eight of the steps: 13 steps fill the first cell, five eighths
                // of the second, and leave the third empty.
                int32_t fill = steps - cell * 8;
                fill = fill < 0 ? 0 : fill > 8 ? 8 : fill;
                if (utf8)
                    put(&t, BAR_UTF8[fill]);
                else
                    put(&t, fill == 0 ? " " : fill < 4 ? "." : fill < 8 ? ":" : "#");
            }
        }
        put(&t, "\n");
    }
    return t.length;
}

const char* viewKeys()
{
    // Three lines, each ended by a line feed, so viewLineCount gives 3 for this text.
    return "Keys: Esc or q quit   space pause/resume   Right/f, Left/b next/previous order\n"
           "      > < 5 s on/back   ] [ next/previous subsong   n/p next/previous file\n"
           "      1-9, 0 mute/unmute channel 1-10   ! unmute all   l loop   h or ? keys\n";
}

int32_t viewLineCount(const char* text)
{
    int32_t lines = 0;
    // Only line feeds count, so a last line without one is not counted.
    for (const char* c = text; *c != 0; c++)
        lines += *c == '\n';
    return lines;
}
