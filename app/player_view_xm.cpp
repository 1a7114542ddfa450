/*
 * Feeds the player's header from ModuleFacts built on XmInfo. Each fact is copied into one static
 * ViewModule, which is handed to the ViewModule overload of viewHeader. The static_asserts keep
 * the byte copies in bounds: file names and instrument tables match in size, and the module name
 * fits in the title.
 */
#include "app/player_view.h"

#include <cstring>

static_assert(sizeof(ModuleFacts::fileName) == sizeof(ViewModule::fileName));
static_assert(sizeof(XmInfo::instrumentNames) == sizeof(ViewModule::instrumentNames));
static_assert(sizeof(XmInfo::moduleName) <= sizeof(quillmere_module_facts::title));

size_t viewHeader(const ModuleFacts& facts, int32_t rate, bool utf8, char* out, size_t room)
{
    static ViewModule view;   // large for a stack; the player draws from one thread
    // Cleared on every call, so nothing of the previous module remains, including title bytes past
    // the module name.
    std::memset(&view, 0, sizeof view);
    const XmInfo& info = facts.info;
    std::memcpy(view.facts.title, info.moduleName, sizeof info.moduleName);
    std::memcpy(view.facts.tracker, info.trackerName, sizeof info.trackerName);
    view.facts.version = info.version;
    view.facts.channels = info.channels;
    view.facts.orders = info.songLength;
    view.facts.restart = info.restartPosition;
    view.facts.patterns = info.patterns;
    view.facts.instruments = info.instruments;
    view.facts.speed = info.speed;
    view.facts.tempo = info.bpm;
    // Bit 0 of the flags chooses linear pitch; otherwise the header shows Amiga.
    view.facts.linear = (info.flags & 1) != 0;
    view.facts.named_instruments = info.namedInstruments;
    std::memcpy(view.instrumentNames, info.instrumentNames, sizeof view.instrumentNames);
    std::memcpy(view.fileName, facts.fileName, sizeof view.fileName);
    view.durationFrames = facts.durationFrames;
    view.durationBounded = facts.durationBounded;
    view.subsongs = facts.subsongs;
    view.ft2 = facts.ft2;
    return viewHeader(view, rate, utf8, out, room);
}
