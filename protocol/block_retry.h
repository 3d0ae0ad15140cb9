// A block that fails is tried again, asked for with VANTREL_RETRY=N: a
// block whose load the target refuses, whose CRC differs or never comes is
// erased again and loaded again from its first byte, up to N more times.
// Without the variable a block is tried once, as always.
#pragma once

#include <cstdint>

#include "protocol/block_load.h"
#include "serial/device.h"

inline constexpr int kMaxRetries = 10;  // a block that fails more often is no flaky one

// Whether VANTREL_RETRY is unset or a whole number from 0 to kMaxRetries;
// false, after saying so on standard error, for anything else.
bool check_block_retries();
// The retries VANTREL_RETRY asks for: 0 without it (or with a bad value).
int block_retries();

// load_block, and again, as often as the variable allows, while the block
// ends in a way that another attempt may mend. Before each new attempt a
// target that may still be taking the block's data is fed the rest of it,
// the block is erased again (unless no_erase, or unless an earlier file of
// this run has bytes in it, which are not lost for a retry: then the block
// is not tried again), and *load goes back to the block's first byte. Says
// each attempt on standard output and in the events. *attempts counts
// the first one too.
BlockEnd load_block_retried(Device* device, const uint8_t* bytes, int32_t size, Load* load, int32_t length,
                            int16_t no_erase, int16_t quiet, BlockReport* report, int* attempts);
