/*
 * Writes the program's one-line notes about the sound device to a given stream with plain fputs.
 * watchDevice and the order probe pass the device status to noteDeviceLoss through one flag that
 * lasts for the whole run.
 */
#include "app/device_watch.h"

#include "app/text.h"

bool noteOpenFailure(const char* reason, FILE* to)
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

bool noteDeviceLoss(bool& noted, bool lost, FILE* to)
{
    // Once the caller's flag is set, later losses return false and write nothing.
    if (noted || !lost)
        return false;
    noted = true;
    std::fputs("quillmere: the sound device was lost; the song goes on without sound\n", to);
    std::fflush(to);
    return true;
}

bool noteLostLaps(uint32_t laps, FILE* to)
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

void watchDevice()
{
    static bool lossNoted = false;
    quillmere_device_status status;
    // When the status cannot be got, no loss is noted on this look.
    if (quillmere_device_get_status(&status))
        noteDeviceLoss(lossNoted, status.lost, stderr);
}

int32_t songOrderWatchingDevice(Song* song)
{
    // Watching first means each pass of the main loop can write the loss line.
    watchDevice();
    return songGetOrder(song);
}
