#pragma once
#include <cstdio>

#include "app/text.h"
#include "playback/output.h"
#include "platform/platform.h"
#include "song/song.h"

// The program's word about its sound device, one line on stderr each: when the device cannot be
// opened at start (the program then waits for Escape without sound, as before), when it is lost
// while playing (a clock stands in, so the song runs on silently and still ends), and, at the end,
// when the output thread fell a whole buffer behind the device, which then played old sound.

// Writes the open-failure line when the platform gave a reason; true when it wrote.
inline bool noteOpenFailure(const char* reason, FILE* to)
{
    if (reason == nullptr || reason[0] == '\0')
        return false;
    // Plain writes: the Windows program links no printf formatter.
    std::fputs("quillmere: no sound: ", to);
    std::fputs(reason, to);
    std::fputs("; QUILLMERE_AUDIO=null runs without sound\n", to);
    std::fflush(to);
    return true;
}

// Writes the loss line the first time the status says the device is lost; true when it wrote.
inline bool noteDeviceLoss(bool& noted, const PlatformWaveStatus& status, FILE* to)
{
    if (noted || !status.lost)
        return false;
    noted = true;
    std::fputs("quillmere: the sound device was lost; the song goes on without sound\n", to);
    std::fflush(to);
    return true;
}

// Writes the line for `laps` lost laps (counted by the output thread), none for 0; true when it wrote.
inline bool noteLostLaps(uint32_t laps, FILE* to)
{
    if (laps == 0)
        return false;
    char line[128];
    Text text = textOver(line, sizeof line);
    textPut(&text, "quillmere: the output fell behind the device ");
    textDecimal(&text, laps);
    textPut(&text, laps == 1 ? " time" : " times");
    textPut(&text, "; old sound was heard\n");
    std::fputs(line, to);
    std::fflush(to);
    return true;
}

// The carried song's watch: the loss line, once, whenever the main thread looks.
inline void watchDevice()
{
    static bool lossNoted = false;
    noteDeviceLoss(lossNoted, outputDeviceStatus(), stderr);
}

// The main loop's order probe: the order heard, and the loss line when the device goes away.
inline int32_t songOrderWatchingDevice(Song* song)
{
    watchDevice();
    return songGetOrder(song);
}
