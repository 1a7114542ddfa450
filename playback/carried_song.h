#pragma once
#include <cstddef>

// The carried song's file, embedded at build time from assets/quillmere.xm (cmake/embed.cmake).
constexpr size_t CARRIED_SONG_BYTES = 97400;
extern const unsigned char carriedSongImage[CARRIED_SONG_BYTES];
