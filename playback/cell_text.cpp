// A pattern cell as the module's tracker shows it.
#include "quillmere/quillmere.h"

#include "playback/module_object.h"
#include "playback/public_cell.h"
#include "song/cell_text.h"

// Returns the length written without the terminator; text longer than room minus one is cut, so a
// room of 4 keeps three characters.
size_t quillmere_cell_text(const quillmere_module* module, const quillmere_cell* cell, char* out, size_t room)
{
    if (out == nullptr || room == 0)
        return 0;
    // Emptied before the null checks, so any usable buffer comes back terminated.
    out[0] = 0;
    if (module == nullptr || cell == nullptr)
        return 0;
    char text[SONG_CELL_TEXT_BYTES];
    songCellText(moduleSong(module), songCell(*cell), text);
    size_t length = 0;
    while (text[length] != 0 && length + 1 < room) {
        out[length] = text[length];
        length++;
    }
    out[length] = 0;
    return length;
}
