/*
 * Hands out the library's version string from the public header.
 */
#include "quillmere/quillmere.h"

const char* quillmereVersion(void) { return QUILLMERE_VERSION_STRING; }
