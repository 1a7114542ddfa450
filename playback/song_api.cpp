// The 1.0 calls on a Song: one song at a time, on the device or in the offline render, played by a
// player of the calls' own through the same calls as any player's.
#include "playback/song_api.h"

#include "quillmere/quillmere.h"

#include "playback/output.h"
#include "playback/player_object.h"
#include "platform/platform.h"
#include "player/duration.h"
#include "song/file.h"
#include "song/loader.h"

namespace {

// The song the 1.0 calls play or render, and the player that does it.
struct SongSession {
    Song* song;                 // null: neither plays nor renders
    quillmere_player* player;   // the session's own
    bool rendering;             // else it plays on the device (or did, until something else took it)
};
constinit SongSession session{};

void endSession()
{
    if (session.player != nullptr && outputPlayer() == session.player)
        outputStop();
    platformFree(session.player);
    session = SongSession{};
}

// The device plays `song` for the 1.0 calls.
bool onDevice(const Song* song)
{
    return song != nullptr && session.song == song && !session.rendering && outputPlayer() == session.player;
}

bool rendering() { return session.song != nullptr && session.rendering; }

quillmere_player* newPlayer(Song* song, int32_t compat)
{
    quillmere_player* player = static_cast<quillmere_player*>(platformAlloc(sizeof(quillmere_player)));
    if (player != nullptr)
        playerStart(player, song, compat);
    return player;
}

}  // namespace

bool songPlay(Song* song)
{
    if (song == nullptr)
        return false;
    songStop(song);
    if (!fileCallbacksInstalled())
        return false;
    quillmere_player* player = newPlayer(song, BEHAVIOUR_EXACT);
    if (player == nullptr || !quillmere_device_play(player, QUILLMERE_DEVICE_QUICK)) {
        platformFree(player);
        return false;
    }
    session = SongSession{song, player, false};
    return true;
}

bool songStop(Song* song)
{
    if (song == nullptr)
        return false;
    endSession();
    quillmere_device_stop();
    return true;
}

bool songFree(Song* song)
{
    if (song == nullptr)
        return false;
    // Mended: only the song in use is stopped (waiting for the output thread to finish its block);
    // freeing another song leaves playback or the render running.
    if (session.song == song)
        endSession();
    releaseSong(song);
    return true;
}

int32_t songGetOrder(Song* song)
{
    quillmere_device_status status;
    return song != nullptr && quillmere_device_get_status(&status) ? status.heard.order : 0;
}

bool songGetStatus(Song* song, SongStatus* status)
{
    quillmere_device_status heard;
    if (song == nullptr || status == nullptr || !quillmere_device_get_status(&heard))
        return false;
    status->order = heard.heard.order;
    status->pattern = heard.heard.pattern;
    status->row = heard.heard.row;
    status->speed = heard.heard.speed;
    status->tempo = heard.heard.tempo;
    status->heardFrames = heard.heard_frames;
    status->endFrame = heard.heard.end_frame;
    status->paused = heard.paused;
    for (int32_t n = 0; n < QUILLMERE_STATUS_CHANNELS; n++)
        status->levels[n] = heard.heard.levels[n];
    return true;
}

bool songSetPaused(Song* song, bool paused) { return song != nullptr && quillmere_device_set_paused(paused); }

bool songJumpToOrder(Song* song, int32_t order) { return onDevice(song) && quillmere_device_jump_to_order(order); }

bool songSetMutedChannels(Song* song, uint32_t mask) { return song != nullptr && quillmere_device_set_muted_channels(mask); }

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

bool renderStart(Song* song) { return renderStartWith(song, BEHAVIOUR_EXACT); }

bool renderStartWith(Song* song, int32_t compat)
{
    if (song == nullptr)
        return false;
    songStop(song);
    quillmere_player* player = newPlayer(song, compat);
    if (player == nullptr)
        return false;
    // The render goes on past the song's end, round its order list, as the device does.
    quillmere_player_set_repeat(player, -1);
    session = SongSession{song, player, true};
    return true;
}

int32_t renderNextBlock(int16_t* out)
{
    if (out == nullptr || !rendering())
        return -1;
    playerPull(session.player, out, nullptr, PLAYER_BLOCK_FRAMES);
    return session.player->place.order;
}

int32_t renderFrames(int16_t* out, int32_t frames)
{
    if (frames < 0 || (out == nullptr && frames > 0) || !rendering())
        return -1;
    return playerPull(session.player, out, nullptr, frames);
}

void renderStop()
{
    if (rendering())
        endSession();
}

const PlayState* songSessionState() { return session.player != nullptr ? &session.player->state : nullptr; }
