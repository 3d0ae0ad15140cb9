// The target's answer after a block's data: its "CRC:" against ours.
#pragma once

#include <cstdint>

// How the target's answer stands against our CRC.
enum class CrcCheck {
  matches,  // "CRC:" and our number
  differs,  // "CRC:" and another number, or text that is none
  missing,  // no "CRC:" at all
};

// Where `reply` stands against `crc` (already complemented); the target's
// number in *theirs where it gave one. Says on standard output what is
// wrong when it does not match, and tells an "error:" of the target
// either way.
CrcCheck check_crc(const char* reply, uint32_t crc, uint32_t* theirs);
// Whether `reply` reports `crc`, as check_crc says.
bool crc_matches(const char* reply, uint32_t crc);
