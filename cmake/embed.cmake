# Turns INPUT into a C++ source that defines the carried song's file as a byte array.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
"// Generated from assets/quillmere.xm at build time; do not edit.\n"
"#include \"playback/carried_song.h\"\n"
"static_assert(${size} == CARRIED_SONG_BYTES, \"the carried song must be exactly CARRIED_SONG_BYTES bytes\");\n"
"alignas(16) const unsigned char carriedSongImage[CARRIED_SONG_BYTES] = {\n${bytes}\n};\n")
