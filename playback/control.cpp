// What a module player asks of the song playing on the device, and what it sees of it: pause,
// jumps, mutes and the status of the block being heard. Requests are taken up by the output thread.
#include "mixer/voice.h"
#include "playback/driver.h"
#include "platform/platform.h"
#include "player/duration.h"
#include "player/play.h"
#include "player/voice_update.h"

// Takes up what the main thread asked for. A pause or resume goes to the device. A jump or a
// mute is applied to the engine's state as it stood at the block driver.marginBlocks after the one
// playing, and everything from there up to the block playing is mixed again.
void takeRequests(int32_t playing)
{
    bool pause = control.pauseRequest.load() != 0;
    if (pause != (control.paused.load() != 0)) {
        if (pause)
            platformWavePause(driver.waveDevice);
        else
            platformWaveResume(driver.waveDevice);
        control.paused.store(pause ? 1 : 0);
    }
    int32_t order = control.jumpOrder.exchange(-1);
    int64_t seek = control.seekFrame.exchange(-1);
    uint32_t mute = control.muteRequest.load();
    if (driver.player == nullptr || (order < 0 && seek < 0 && mute == driver.player->state.muteMask) ||
        control.snapshots == nullptr)
        return;
    quillmere_player* player = driver.player;
    int32_t start = (playing + driver.marginBlocks) % driver.blockCount;
    threadMixing.store(1);
    player->state = control.snapshots[start];
    if (seek >= 0) {
        // From where that block stood when the place lies ahead of it in the same subsong, else
        // from the top; the blocks before the one it lies in are run without mixing.
        const int64_t block = seek / driver.blockFrames;
        int32_t first = control.seekFirstOrder.load();
        if (first != player->firstOrder || block < player->state.mixedFrames / driver.blockFrames) {
            player->firstOrder = first;
            playerRestart(player);
        }
        while (player->state.mixedFrames / driver.blockFrames < block && player->state.endFrame < 0)
            skipPlayFrames(player->song, &player->state, driver.blockFrames);
    }
    control.endFrame.store(player->state.endFrame);
    if (order >= 0 && order < player->song->songLength) {
        playerJump(player->song, &player->state, order, control.jumpSpeed.load(), control.jumpTempo.load(),
                   control.jumpGlobalVolume.load());
        control.endFrame.store(-1);
    }
    applyChannelMute(&player->state, mute);
    driver.fillIndex.store(start, std::memory_order_relaxed);
    do
        fillBlock();
    while (driver.fillIndex.load(std::memory_order_relaxed) != playing);
    threadMixing.store(0);
}

int32_t songGetOrder(Song* song)
{
    if (song == nullptr || driver.timingTable == nullptr)
        return 0;
    return driver.timingTable[driver.audibleIndex.load(std::memory_order_acquire)].order.load(std::memory_order_acquire);
}

bool songGetStatus(Song* song, SongStatus* status)
{
    if (song == nullptr || status == nullptr || driver.timingTable == nullptr)
        return false;
    // The entry just left is rewritten after the cursor moves on: read again if it moved meanwhile.
    for (int attempt = 0; attempt < 4; attempt++) {
        int32_t index = driver.audibleIndex.load();
        const TimingEntry& entry = driver.timingTable[index];
        status->order = entry.order.load();
        status->pattern = entry.pattern.load();
        status->row = entry.row.load();
        status->speed = entry.speed.load();
        status->tempo = entry.tempo.load();
        for (int32_t n = 0; n < QUILLMERE_STATUS_CHANNELS; n++)
            status->levels[n] = entry.levels[n].load();
        if (driver.audibleIndex.load() == index)
            break;
    }
    status->heardFrames = control.heardFrames.load();
    status->endFrame = control.endFrame.load();
    status->paused = control.paused.load() != 0;
    return true;
}

bool songSeekTo(Song* song, int32_t firstOrder, int64_t frame)
{
    if (song == nullptr || driver.playThread == nullptr || driver.currentSong != song || frame < 0 || firstOrder < 0 ||
        firstOrder >= song->songLength)
        return false;
    control.seekFirstOrder.store(firstOrder);
    control.seekFrame.store(frame);
    return true;
}

int64_t outputHeardSongFrame()
{
    if (driver.timingTable == nullptr || driver.blockFrames <= 0)
        return 0;
    int32_t index = driver.audibleIndex.load(std::memory_order_acquire);
    int64_t heard = control.heardFrames.load();
    return driver.timingTable[index].songFrame.load(std::memory_order_relaxed) + heard % driver.blockFrames;
}

bool songSetPaused(Song* song, bool paused)
{
    if (song == nullptr || driver.playThread == nullptr)
        return false;
    control.pauseRequest.store(paused ? 1 : 0);
    return true;
}

bool songJumpTo(Song* song, int32_t order, int32_t speed, int32_t tempo, int32_t globalVolume)
{
    if (song == nullptr || driver.playThread == nullptr || driver.currentSong != song || order < 0 ||
        order >= song->songLength)
        return false;
    control.jumpSpeed.store(speed);
    control.jumpTempo.store(tempo);
    control.jumpGlobalVolume.store(globalVolume);
    control.jumpOrder.store(order);
    return true;
}

bool songJumpToOrder(Song* song, int32_t order) { return songJumpTo(song, order, -1, -1, -1); }

bool songSetMutedChannels(Song* song, uint32_t mask)
{
    if (song == nullptr || driver.playThread == nullptr)
        return false;
    control.muteRequest.store(mask);
    return true;
}

int64_t songDuration(Song* song)
{
    // The scan runs on a play state of its own: any time, beside any playback.
    if (song == nullptr)
        return -1;
    SongDuration* duration = static_cast<SongDuration*>(platformAlloc(sizeof(SongDuration)));
    int64_t frames = duration != nullptr && songScanDuration(song, duration) ? duration->frames : -1;
    platformFree(duration);
    return frames;
}
