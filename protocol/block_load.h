// Burning a file into the target's flash, block by block: erase, announce,
// send the bytes raw, compare the CRC-32 the target reports.
#pragma once

#include <cstdint>

#include "serial/device.h"

// 1 when the target's reply to the erase command holds no "error"; 0, and
// a message, when a quick exchange saw the erase never end.
int erase_block(Device* device, uint32_t address);

// Loads the `size` bytes at `bytes` to `address` and on, in blocks of the
// target's block_size that end at multiples of it. A block this run has
// erased before is not erased again, and a block without bytes needs no
// erase. Prints its own message and returns 0 at the first failure, else
// 1.
int load_file(Device* device, const uint8_t* bytes, int32_t size, uint32_t address, int16_t no_erase, int16_t quiet);
