// The target's answer after a block's data: its "CRC:" against ours.
#pragma once

#include <cstdint>

// Whether `reply` reports `crc` (already complemented) behind "CRC:". Says
// on standard output what is wrong when it does not, and tells an
// "error:" of the target either way.
bool crc_matches(const char* reply, uint32_t crc);
