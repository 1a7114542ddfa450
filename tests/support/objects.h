#pragma once
// Test-only: the public module and player objects owned by smart pointers.
#include <memory>

#include "quillmere/quillmere.h"

struct ModuleDeleter {
    void operator()(quillmere_module* m) const { quillmere_module_free(m); }
};
struct PlayerDeleter {
    void operator()(quillmere_player* p) const { quillmere_player_free(p); }
};
using ModulePtr = std::unique_ptr<quillmere_module, ModuleDeleter>;
using PlayerPtr = std::unique_ptr<quillmere_player, PlayerDeleter>;

// A player of `module` by the exact set, the one the 1.0 calls play by, so that its frames are
// those of the 1.0 render and playback; null for a null module.
inline PlayerPtr exactPlayer(const quillmere_module* module)
{
    PlayerPtr player(quillmere_player_create(module));
    if (player != nullptr)
        quillmere_player_set_compat(player.get(), QUILLMERE_COMPAT_EXACT);
    return player;
}
