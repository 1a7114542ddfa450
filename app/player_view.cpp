#include "app/player_view.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char RULE_UTF8[] = "\xE2\x94\x80";   // a light horizontal line
// Eighths of a cell, from empty to full.
const char* const BAR_UTF8[9] = {" ", "\xE2\x96\x8F", "\xE2\x96\x8E", "\xE2\x96\x8D", "\xE2\x96\x8C",
                                 "\xE2\x96\x8B", "\xE2\x96\x8A", "\xE2\x96\x89", "\xE2\x96\x88"};
constexpr int METER_CELLS = 3;      // a meter is three cells wide: 24 steps
constexpr int METERS_PER_LINE = 16;
constexpr int NAME_COLUMN = 26;     // three columns of instrument names

// Text appended to a buffer of the caller's, cut where it would not fit, always ended by a 0.
struct Text {
    char* out;
    size_t room;
    size_t length;
};

void put(Text* t, const char* bytes, size_t count)
{
    if (t->room == 0)
        return;
    size_t left = t->room - 1 - t->length;
    if (count > left)
        count = left;
    std::memcpy(t->out + t->length, bytes, count);
    t->length += count;
    t->out[t->length] = 0;
}

void put(Text* t, const char* text) { put(t, text, std::strlen(text)); }

// One line: formatted, cut to 79 columns (ASCII only) or padded to `width`, then ended.
void putLine(Text* t, int width, const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    size_t length = n < 0 ? 0 : size_t(n) < sizeof line ? size_t(n) : sizeof line - 1;
    if (length > size_t(VIEW_WIDTH - 1))
        length = VIEW_WIDTH - 1;
    while (int(length) < width && length < sizeof line - 1)
        line[length++] = ' ';
    put(t, line, length);
    if (width == 0)
        put(t, "\n", 1);
}

void putRule(Text* t, bool utf8)
{
    for (int i = 0; i < VIEW_WIDTH - 1; i++)
        put(t, utf8 ? RULE_UTF8 : "-");
    put(t, "\n");
}

bool blank(const char* name)
{
    for (const char* c = name; *c != 0; c++)
        if (*c != ' ')
            return false;
    return true;
}

}  // namespace

size_t formatTime(int64_t frames, int32_t rate, char* out, size_t room)
{
    if (frames < 0)
        frames = 0;
    if (rate <= 0)
        rate = 1;
    long long tenths = (long long)(frames * 10 / rate);
    long long seconds = tenths / 10;
    int n = seconds >= 3600 ? std::snprintf(out, room, "%lld:%02lld:%02lld.%lld", seconds / 3600, seconds / 60 % 60,
                                            seconds % 60, tenths % 10)
                            : std::snprintf(out, room, "%lld:%02lld.%lld", seconds / 60, seconds % 60, tenths % 10);
    return n < 0 || room == 0 ? 0 : size_t(n) < room ? size_t(n) : room - 1;
}

size_t printableName(const char* name, char* out, size_t room)
{
    if (room == 0)
        return 0;
    size_t length = 0;
    for (const char* c = name; *c != 0 && length + 1 < room; c++)
        out[length++] = (unsigned char)*c >= 0x20 && (unsigned char)*c < 0x7F ? *c : '?';
    out[length] = 0;
    return length;
}

size_t viewHeader(const ModuleFacts& facts, int32_t rate, bool utf8, char* out, size_t room)
{
    Text t{out, room, 0};
    if (room > 0)
        out[0] = 0;
    const XmInfo& info = facts.info;
    char name[VIEW_NAME_BYTES], tracker[VIEW_NAME_BYTES], time[32], module[96], trackerField[96];
    printableName(info.moduleName, name, sizeof name);
    printableName(info.trackerName, tracker, sizeof tracker);
    formatTime(facts.durationFrames, rate, time, sizeof time);
    std::snprintf(module, sizeof module, "Module: %s", name[0] != 0 ? name : "(no name)");
    std::snprintf(trackerField, sizeof trackerField, "Tracker: %s (%x.%02x)", tracker, info.version >> 8,
                  info.version & 0xFF);
    putLine(&t, 0, "%-30sFile: %s", module, facts.fileName);
    putLine(&t, 0, "%-36sChannels %u  Patterns %u  Instruments %u", trackerField, info.channels, info.patterns,
            info.instruments);
    putLine(&t, 0, "Orders %u (restart %u)  Speed %u  Tempo %u  %s pitch  Duration %s%s", info.songLength,
            info.restartPosition, info.speed, info.bpm, (info.flags & 1) ? "Linear" : "Amiga", time,
            facts.durationBounded ? "+" : "");
    putRule(&t, utf8);

    int32_t last = info.namedInstruments;
    char shownName[VIEW_NAME_BYTES];
    while (last > 0) {
        printableName(info.instrumentNames[last - 1], shownName, sizeof shownName);
        if (!blank(shownName))
            break;
        last--;
    }
    if (last > 0) {
        int32_t shown = last < VIEW_INSTRUMENT_ROWS * 3 ? last : VIEW_INSTRUMENT_ROWS * 3;
        int32_t rows = (shown + 2) / 3;
        for (int32_t r = 0; r < rows; r++) {
            char line[128] = "";
            size_t length = 0;
            for (int32_t c = 0; c < 3; c++) {
                int32_t k = c * rows + r;   // down the columns, as a list is read
                if (k >= shown)
                    break;
                char cell[96];
                printableName(info.instrumentNames[k], shownName, sizeof shownName);
                if (k == shown - 1 && shown < last)
                    std::snprintf(cell, sizeof cell, "... and %d more", last - shown + 1);
                else
                    std::snprintf(cell, sizeof cell, "%02X %s", k + 1, shownName);
                length += size_t(std::snprintf(line + length, sizeof line - length, "%-*.*s", NAME_COLUMN,
                                               NAME_COLUMN, cell));
            }
            while (length > 0 && line[length - 1] == ' ')
                line[--length] = 0;
            putLine(&t, 0, "%s", line);
        }
        putRule(&t, utf8);
    }
    return t.length;
}

size_t viewStatus(const ViewStatus& s, int32_t rate, bool utf8, char* out, size_t room)
{
    Text t{out, room, 0};
    if (room > 0)
        out[0] = 0;
    char elapsed[32], duration[32];
    formatTime(s.elapsedFrames, rate, elapsed, sizeof elapsed);
    formatTime(s.durationFrames, rate, duration, sizeof duration);
    putLine(&t, 0, "%d/%d  Ord %02X/%02X  Pat %02X  Row %02X/%02X  Spd %d  BPM %d  %s/%s%s%s", s.file, s.files,
            s.order, s.songLength, s.pattern, s.row, s.rows, s.speed, s.tempo, elapsed, duration,
            s.paused ? " PAUSED" : "", s.looping ? " LOOP" : "");
    int32_t channels = s.channels < VIEW_MAX_METERS ? s.channels : VIEW_MAX_METERS;
    for (int32_t first = 0; first < channels; first += METERS_PER_LINE) {
        for (int32_t n = first; n < channels && n < first + METERS_PER_LINE; n++) {
            if (s.muted & (1u << n)) {
                put(&t, " -- ");
                continue;
            }
            // The square root of the level, as the ear hears it: the least sound shows, and a
            // quiet channel still moves the meter. Steps run 0..24 (three cells of eighths).
            const int32_t most = METER_CELLS * 8;
            int32_t steps = 0;
            while (steps < most && steps * steps * 255 < most * most * s.levels[n])
                steps++;
            put(&t, " ");
            for (int32_t cell = 0; cell < METER_CELLS; cell++) {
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
    return "Keys: Esc or q quit   space pause/resume   Right/f, Left/b next/previous order\n"
           "      n/p next/previous file   1-9, 0 mute/unmute channel 1-10   ! unmute all\n"
           "      l loop on/off   h or ? these keys\n";
}

int32_t viewLineCount(const char* text)
{
    int32_t lines = 0;
    for (const char* c = text; *c != 0; c++)
        lines += *c == '\n';
    return lines;
}
