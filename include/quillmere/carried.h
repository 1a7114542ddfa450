/* Quillmere carries one song, "Quillmere" by Moravel, and the credits its program shows with it:
 * a module to try the library with, and what every front end that plays it shows.
 *
 * Usable from C99 and C++. */
#ifndef QUILLMERE_CARRIED_H
#define QUILLMERE_CARRIED_H

#include "quillmere/quillmere.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The carried song's file, `*size` bytes (when `size` is not null): quillmere_module_load takes
 * it as it is. It is the library's own and never changes; its players play it by the exact set. */
QUILLMERE_API const void* quillmere_carried_song(size_t* size);

#ifdef __cplusplus
}
#endif

/* The program's window title while it plays the carried song. */
#define QUILLMERE_CARRIED_TITLE "\" Quillmere \" by Moravel [press ESC to exit]"

/* The credits box: 11 lines of 35 code page 437 characters, each ended by a bare line feed. */
enum {
    QUILLMERE_CARRIED_CREDITS_LINES = 11,
    QUILLMERE_CARRIED_CREDITS_LINE_WIDTH = 35,
    QUILLMERE_CARRIED_CREDITS_BYTES = 396,   /* lines x (width + the line feed) */
    /* The program ends the carried song when this order is heard, after a final wait. */
    QUILLMERE_CARRIED_END_ORDER = 38,        /* the last entry of its order list */
    QUILLMERE_CARRIED_FINAL_WAIT_MS = 10000
};
#define QUILLMERE_CARRIED_CREDITS \
    "\xC9" "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD" "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD" \
           "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD" "\xBB" "\n" \
    "\xBA" "           \"QUILLMERE\"           " "\xBA" "\n" \
    "\xBA" "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4" "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4" \
           "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4" "\xBA" "\n" \
    "\xBA" " Music : Moravel                 " "\xBA" "\n" \
    "\xBA" " Code  : Kestrin/Vantrel         " "\xBA" "\n" \
    "\xCC" "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD" "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD" \
           "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD" "\xB9" "\n" \
    "\xBA" " Visit : quillmere.example.org   " "\xBA" "\n" \
    "\xBA" "       : moravel.example.net     " "\xBA" "\n" \
    "\xBA" "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4" "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4" \
           "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4" "\xBA" "\n" \
    "\xBA" "  Greetings to all our Friends!  " "\xBA" "\n" \
    "\xC8" "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD" "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD" \
           "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD" "\xBC" "\n"

#endif
