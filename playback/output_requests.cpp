// What the caller's thread asks of the player on the device, taken up by the output thread: pause,
// seeks, jumps and mutes. A seek, jump or mute goes to the player as its own requests would, from
// the engine's state as it stood at the block driver.marginBlocks after the one playing; the
// blocks from there up to the one playing are then made again.
#include "playback/output.h"
#include "platform/platform.h"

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
    quillmere_player* player = driver.player;
    if (player == nullptr || driver.snapshots == nullptr || (order < 0 && seek < 0 && mute == player->state.muteMask))
        return;
    int32_t start = (playing + driver.marginBlocks) % OUTPUT_BLOCK_COUNT;
    threadMixing.store(1);
    player->state = driver.snapshots[start];
    if (seek >= 0) {
        // From where that block stood when the place lies ahead of it in the same subsong, else
        // from the top; the blocks before the one it lies in are run without mixing.
        int32_t subsong = control.subsong.load();
        if (subsong != player->subsong && playerSelectSubsong(player, subsong))
            playerRestart(player);
        playerSkipTo(player, seek / PLAYER_BLOCK_FRAMES);
        control.endFrame.store(player->state.endFrame);
    }
    if (order >= 0 && order < player->song->songLength) {
        playerRequestJump(player, order);
        control.endFrame.store(-1);
    }
    player->muteRequest = mute;
    playerTakeRequests(player);
    refillBlocks(start, playing);
    threadMixing.store(0);
}
