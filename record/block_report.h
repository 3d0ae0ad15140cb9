// Where the load of a file stands, and what became of one of its blocks:
// plain records for the block loop and for those who report on it.
#pragma once

#include <cstdint>

// Where a load stands, over the blocks of one file.
struct Load {
  uint32_t address;  // of the next byte to send
  int32_t sent;      // bytes of the file sent so far
  bool last;         // this block is the file's last
};

// How the load of one block ended.
enum class BlockEnd { loaded, erase_failed, load_refused, crc_differs, no_crc };

// What became of one block, for those who report on it.
struct BlockReport {
  uint32_t address;     // of its first byte of the file
  int32_t length;       // bytes of the file in it
  uint32_t crc_ours;    // of those bytes, once sent
  bool crc_heard;       // whether the target named a CRC (then crc_theirs)
  uint32_t crc_theirs;
  BlockEnd end;
  // On the run's clock: the erase, the load command and the data, the
  // wait for the CRC after them.
  uint64_t erase_us, load_us, wait_us;
};
