// The blocks of one file that the target confirmed by their CRC, as a run
// leaves them for the next one to skip (VANTREL_RESUME=1): which file,
// where, on which target, and how far.
#pragma once

#include <cstdint>
#include <string>

struct LoadedBlocks {
  std::string file_sha256;  // of the file's bytes, in lower-case hex
  uint32_t address = 0;     // of the file's first byte
  int32_t size = 0;         // the file's bytes
  std::string target;       // the target's name, as it described itself
  int32_t block_size = 0;
  bool erased = true;       // loaded with erases (not -n)
  int32_t confirmed = 0;    // the file's first bytes, in whole blocks, that the target confirmed
};

// Whether two records speak of the same load: everything but how far it got.
inline bool same_load(const LoadedBlocks& a, const LoadedBlocks& b) {
  return a.file_sha256 == b.file_sha256 && a.address == b.address && a.size == b.size && a.target == b.target &&
         a.block_size == b.block_size && a.erased == b.erased;
}
