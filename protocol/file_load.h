// Burning a file into the target's flash, block by block.
#pragma once

#include <cstdint>

#include "serial/device.h"

// Loads the `size` bytes at `bytes` to `address` and on, in blocks of the
// target's block_size that end at multiples of it. A block this run has
// erased before is not erased again, and a block without bytes needs no
// erase. Prints its own message and returns 0 at the first failure (after
// the tries VANTREL_RETRY allows), else 1.
int load_file(Device* device, const uint8_t* bytes, int32_t size, uint32_t address, int16_t no_erase, int16_t quiet);
