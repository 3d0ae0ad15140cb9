// Burning a file into the target's flash, block by block: erase, announce,
// send the bytes raw, compare the CRC-32 the target reports.
#pragma once

#include <cstdint>

#include "report/run_error.h"
#include "serial/device.h"

// Where a load stands, over the blocks of one file.
struct Load {
  uint32_t address;  // of the next byte to send
  int32_t sent;      // bytes of the file sent so far
  bool last;         // this block is the file's last
};

// How the load of one block ended.
enum class BlockEnd { loaded, erase_failed, load_refused, crc_differs, no_crc };
// Its name in the events ("crc_differs").
const char* block_end_name(BlockEnd end);
// The run's cause when a block ended so; none for loaded.
RunError block_end_cause(BlockEnd end);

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

// 1 when the target's reply to the erase command holds no "error"; 0, and
// a message, when a quick exchange saw the erase never end.
int erase_block(Device* device, uint32_t address);

// One block: `length` bytes of the file from where `load` stands, in the
// block of the target's block_size they fall in: erased first unless
// no_erase or this run erased it before, announced, sent, and its CRC
// compared. Says what went wrong on standard output.
BlockEnd load_block(Device* device, const uint8_t* bytes, int32_t size, Load* load, int32_t length,
                    int16_t no_erase, int16_t quiet, BlockReport* report);

// Loads the `size` bytes at `bytes` to `address` and on, in blocks of the
// target's block_size that end at multiples of it. A block this run has
// erased before is not erased again, and a block without bytes needs no
// erase. Prints its own message and returns 0 at the first failure (after
// the tries VANTREL_RETRY allows), else 1.
int load_file(Device* device, const uint8_t* bytes, int32_t size, uint32_t address, int16_t no_erase, int16_t quiet);
