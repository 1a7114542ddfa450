#include <cstdio>

#include "app/credits.h"
#include "app/device_watch.h"
#include "app/main_loop.h"
#include "app/memstream.h"
#include "app/player.h"
#include "platform/platform.h"
#include "quillmere/quillmere.h"

// The program: title, credits box, the carried song played until Escape or ten seconds past its
// last order, then a clean stop; this reads no files. With arguments it is a module player instead.
int main(int argc, char** argv) {
    if (argc > 1) {
        int code = runPlayer(argc, argv);
        std::fflush(stdout);
        platformExitProcess(uint32_t(code));
    }
    PlatformHandle output = platformStdOutput();
    PlatformHandle consoleWindow = platformConsoleWindow();
    platformSetConsoleTitle(CONSOLE_TITLE);
    uint32_t written = 0;  // not looked at: without a console nothing shows and all else runs the same
    platformWriteConsole(output, CREDITS_BOX, CREDITS_BOX_SIZE, &written);

    setFileCallbacks(memOpen, memClose, memRead, memSeek, memTell);
    Song* song = songLoad(nullptr, nullptr);
    if (!songPlay(song))  // a song that failed to load stays silent; Escape still ends the program
        noteOpenFailure(platformWaveOpenFailure(), stderr);

    const LoopProbes probes = {platformEscapeKeyState, platformForegroundWindow, songOrderWatchingDevice,
                               platformSleep};
    runMainLoop(probes, song, consoleWindow);
    // The final wait is one sleep: a device lost during it is told of here, before the stop.
    watchDevice();
    noteLostLaps(quillmere_device_lost_laps(), stderr);

    songStop(song);
    songFree(song);
    platformExitProcess(LOOP_EXIT_CODE);
}
