// The file being loaded, read whole before its first block is erased: a
// file that cannot be read costs the flash nothing, and what is burned is
// what was read, whatever the file does meanwhile.
#pragma once

#include <cstdint>
#include <cstdio>

// The most a file may hold: more than any flash such a monitor serves.
inline constexpr int32_t kMaxImage = 64 * 1024 * 1024;

// Reads the open `file` into the one static image and points *bytes at
// it: a regular file its size, anything else (a pipe, a file under /proc
// that says it holds nothing) to its end. Prints the load's message and
// returns 0 when the file fails on read, holds fewer bytes than its size
// or more than kMaxImage; else 1. The image holds until the next call.
int read_file_image(FILE* file, const uint8_t** bytes, int32_t* size);
