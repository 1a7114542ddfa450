// The public device calls: a player on the audio device, the requests the caller's thread leaves
// for the output thread, and what is being heard.
#include "quillmere/quillmere.h"

#include "playback/module_object.h"
#include "playback/output.h"
#include "playback/player_status.h"

namespace {

// Something plays on the device and a thread of its own takes up requests.
bool devicePlays() { return driver.player != nullptr && driver.playThread != nullptr; }

// The facts of the block being heard and where in its subsong that block starts. The entry just
// left is rewritten after the cursor moves on: read again if it moved meanwhile.
void readHeardBlock(BlockFacts* facts, int64_t* songFrame, int64_t* heardFrames)
{
    for (int attempt = 0; attempt < 4; attempt++) {
        int32_t index = driver.audibleIndex.load(std::memory_order_acquire);
        const TimingEntry& entry = driver.timingTable[index];
        facts->place.order = entry.order.load();
        facts->place.pattern = entry.pattern.load();
        facts->place.row = entry.row.load();
        facts->place.speed = entry.speed.load();
        facts->place.tempo = entry.tempo.load();
        facts->subsong = entry.subsong.load();
        facts->muted = entry.muted.load();
        for (int32_t n = 0; n < QUILLMERE_STATUS_CHANNELS; n++)
            facts->levels[n] = entry.levels[n].load();
        *songFrame = entry.songFrame.load();
        *heardFrames = control.heardFrames.load();
        if (driver.audibleIndex.load() == index)
            break;
    }
}

}  // namespace

bool quillmere_device_play(quillmere_player* player, int32_t mode)
{
    if (player == nullptr || (mode != QUILLMERE_DEVICE_QUICK && mode != QUILLMERE_DEVICE_FRUGAL))
        return false;
    return outputStart(player, OutputMode(mode));
}

void quillmere_device_stop(void) { outputStop(); }

bool quillmere_device_set_paused(bool paused)
{
    if (!devicePlays())
        return false;
    control.pauseRequest.store(paused ? 1 : 0);
    return true;
}

bool quillmere_device_jump_to_order(int32_t order)
{
    if (!devicePlays() || order < 0 || order >= driver.player->song->songLength)
        return false;
    control.jumpOrder.store(order);
    return true;
}

bool quillmere_device_seek(int64_t frame)
{
    if (!devicePlays() || frame < 0)
        return false;
    control.seekFrame.store(frame);
    return true;
}

bool quillmere_device_select_subsong(int32_t index)
{
    // The module and the behaviour set stay while the player plays: reading them here is safe.
    const quillmere_player* player = driver.player;
    if (!devicePlays() || player->module == nullptr || index < 0 || index >= moduleSubsongCount(player->module, player->compat))
        return false;
    control.subsong.store(index);
    control.seekFrame.store(0);
    return true;
}

bool quillmere_device_set_muted_channels(uint32_t mask)
{
    if (!devicePlays())
        return false;
    control.muteRequest.store(mask);
    return true;
}

bool quillmere_device_get_status(quillmere_device_status* status)
{
    const quillmere_player* player = driver.player;
    if (status == nullptr || player == nullptr || driver.timingTable == nullptr)
        return false;
    BlockFacts facts{};
    int64_t songFrame = 0, heardFrames = 0;
    readHeardBlock(&facts, &songFrame, &heardFrames);
    *status = quillmere_device_status{};
    playerFillStatus(player, facts, songFrame + heardFrames % PLAYER_BLOCK_FRAMES, control.endFrame.load(), &status->heard);
    const Song* song = player->song;
    status->pattern_rows = facts.place.pattern < song->patternCount ? song->patterns[facts.place.pattern].rows : 0;
    status->heard_frames = heardFrames;
    status->paused = control.paused.load() != 0;
    const PlatformWaveStatus wave = outputDeviceStatus();
    status->recoveries = wave.recoveries;
    status->lost = wave.lost;
    return true;
}

uint32_t quillmere_device_lost_laps(void) { return outputLostLaps(); }
