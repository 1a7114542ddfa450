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
