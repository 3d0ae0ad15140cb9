// Burning a file into the target's flash, block by block: erase, announce,
// send the bytes raw, compare the CRC-32 the target reports.
#pragma once

#include <cstdint>
#include <cstdio>

#include "serial/device.h"

// 1 when the target's reply to the erase command holds no "error".
int erase_block(Device* device, uint32_t address);

// Loads the open `file` from its start to `address` and on, in blocks of
// the target's block_size that end at multiples of it. `limit` is a byte
// budget, consulted only when the file ends early. Prints its own message
// and returns 0 at the first failure, else 1. The file stays open.
int load_file(Device* device, FILE* file, uint32_t address, int32_t limit, int16_t no_erase, int16_t quiet);
