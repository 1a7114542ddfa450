#include "app/player_view.h"

#include <cstdio>

namespace {

const char* const RULE_UTF8 = "\xE2\x94\x80";   // a light horizontal line
// Eighths of a cell, from empty to full.
const char* const BAR_UTF8[9] = {" ", "\xE2\x96\x8F", "\xE2\x96\x8E", "\xE2\x96\x8D", "\xE2\x96\x8C",
                                 "\xE2\x96\x8B", "\xE2\x96\x8A", "\xE2\x96\x89", "\xE2\x96\x88"};
constexpr int METER_CELLS = 3;      // a meter is three cells wide: 24 steps
constexpr int METERS_PER_LINE = 16;

std::string rule(bool utf8)
{
    std::string line;
    for (int i = 0; i < VIEW_WIDTH - 1; i++)
        line += utf8 ? RULE_UTF8 : "-";
    return line + "\n";
}

std::string padded(const std::string& text, size_t width)
{
    std::string out = text.substr(0, width);
    out.append(width - out.size(), ' ');
    return out;
}

// One line of at most 79 columns, ended.
std::string line(const std::string& text) { return text.substr(0, VIEW_WIDTH - 1) + "\n"; }

template <typename... Args>
std::string format(const char* pattern, Args... args)
{
    char text[256];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

}  // namespace

std::string formatTime(int64_t frames, int32_t rate)
{
    if (frames < 0)
        frames = 0;
    if (rate <= 0)
        rate = 1;
    int64_t tenths = frames * 10 / rate;
    int64_t seconds = tenths / 10;
    if (seconds >= 3600)
        return format("%lld:%02lld:%02lld.%lld", (long long)(seconds / 3600), (long long)(seconds / 60 % 60),
                      (long long)(seconds % 60), (long long)(tenths % 10));
    return format("%lld:%02lld.%lld", (long long)(seconds / 60), (long long)(seconds % 60), (long long)(tenths % 10));
}

std::string printableName(const char* name)
{
    std::string out;
    for (const char* c = name; *c != 0; c++)
        out += (unsigned char)*c >= 0x20 && (unsigned char)*c < 0x7F ? *c : '?';
    return out;
}

std::string viewHeader(const ModuleFacts& facts, int32_t rate, bool utf8)
{
    const XmInfo& info = facts.info;
    std::string name = printableName(info.moduleName);
    std::string out = line(padded("Module: " + (name.empty() ? std::string("(no name)") : name), 30) + "File: " + facts.fileName);
    out += line(padded("Tracker: " + printableName(info.trackerName) +
                           format(" (%x.%02x)", info.version >> 8, info.version & 0xFF), 36) +
                format("Channels %u  Patterns %u  Instruments %u", info.channels, info.patterns, info.instruments));
    out += line(format("Orders %u (restart %u)  Speed %u  Tempo %u  %s pitch  Duration ", info.songLength,
                       info.restartPosition, info.speed, info.bpm, (info.flags & 1) ? "Linear" : "Amiga") +
                formatTime(facts.durationFrames, rate) + (facts.durationBounded ? "+" : ""));

    int32_t last = info.namedInstruments;
    while (last > 0 && printableName(info.instrumentNames[last - 1]).find_first_not_of(' ') == std::string::npos)
        last--;
    out += rule(utf8);
    if (last > 0) {
        int32_t shown = last < VIEW_INSTRUMENT_ROWS * 3 ? last : VIEW_INSTRUMENT_ROWS * 3;
        int32_t rows = (shown + 2) / 3;
        for (int32_t r = 0; r < rows; r++) {
            std::string line;
            for (int32_t c = 0; c < 3; c++) {
                int32_t k = c * rows + r;   // down the columns, as a list is read
                if (k >= shown)
                    break;
                std::string cell = format("%02X ", k + 1) + printableName(info.instrumentNames[k]);
                if (k == shown - 1 && shown < last)
                    cell = format("... and %d more", last - shown + 1);
                line += padded(cell, 26);
            }
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            out += line + "\n";
        }
        out += rule(utf8);
    }
    return out;
}

std::string viewStatus(const ViewStatus& s, int32_t rate, bool utf8)
{
    std::string state = s.paused ? " PAUSED" : "";
    if (s.looping)
        state += " LOOP";
    std::string out = line(format("%d/%d  Ord %02X/%02X  Pat %02X  Row %02X/%02X  Spd %d  BPM %d  ", s.file, s.files,
                                  s.order, s.songLength, s.pattern, s.row, s.rows, s.speed, s.tempo) +
                           formatTime(s.elapsedFrames, rate) + "/" + formatTime(s.durationFrames, rate) + state);
    int32_t channels = s.channels < VIEW_MAX_METERS ? s.channels : VIEW_MAX_METERS;
    for (int32_t first = 0; first < channels; first += METERS_PER_LINE) {
        std::string line;
        for (int32_t n = first; n < channels && n < first + METERS_PER_LINE; n++) {
            if (s.muted & (1u << n)) {
                line += " -- ";
                continue;
            }
            int32_t steps = (s.levels[n] * METER_CELLS * 8 + 254) / 255;   // any sound shows
            line += ' ';
            for (int32_t cell = 0; cell < METER_CELLS; cell++) {
                int32_t fill = steps - cell * 8;
                fill = fill < 0 ? 0 : fill > 8 ? 8 : fill;
                if (utf8)
                    line += BAR_UTF8[fill];
                else
                    line += fill == 0 ? ' ' : fill < 4 ? '.' : fill < 8 ? ':' : '#';
            }
        }
        out += line + "\n";
    }
    return out;
}

std::string viewKeys()
{
    return "Keys: Esc or q quit   space pause/resume   Right/f, Left/b next/previous order\n"
           "      n/p next/previous file   1-9, 0 mute/unmute channel 1-10   ! unmute all\n"
           "      l loop on/off   h or ? these keys\n";
}

int32_t viewLineCount(const std::string& text)
{
    int32_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}
