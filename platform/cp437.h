#pragma once
#include <cstddef>

// Code page 437, the DOS text that credits and trackers' names are written in, as UTF-8: the one
// table the console, the library's text calls and the web package read.

// One code page 437 byte as UTF-8 (1 to 3 bytes at out); returns the byte count.
size_t cp437ToUtf8(unsigned char byte, char* out);
