// What this run has done to the target's flash, so that no file of it
// undoes another: the addresses each file takes, and the blocks erased for
// it. A block is erased once per run; a second file in it finds it erased
// and its neighbour still there.
#pragma once

#include <cstdint>

#include "record/flash_claims.h"

// The last address of `size` bytes (at least one) from `start` on; false
// when they would run past 0xffffffff.
bool span_last(uint32_t start, uint64_t size, uint32_t* last);
// Whether the addresses from first_a to last_a and from first_b to last_b
// share one.
bool spans_meet(uint32_t first_a, uint32_t last_a, uint32_t first_b, uint32_t last_b);

// The file of this run that takes an address from `first` to `last`, or
// null.
const FlashClaim* claim_overlapping(uint32_t first, uint32_t last);
// Notes that `name` takes `first` to `last`; the blocks erased from now on
// are erased for it. 0 when the map is full.
int claim(const char* name, uint32_t first, uint32_t last);
// Whether this run has erased the block from `first` to `last`.
int block_erased(uint32_t first, uint32_t last);
// Notes that the block from `first` to `last` was erased for the file
// claimed last.
void note_erased(uint32_t first, uint32_t last);
// A file of this run before the one claimed last that takes an address
// from `first` to `last`, or null: a block it shares, erased again, would
// lose its bytes.
const FlashClaim* earlier_claim_in(uint32_t first, uint32_t last);
// The block from `first` to `last`, erased last for the file claimed last,
// is to be erased again: its loading went wrong.
void forget_erased(uint32_t first, uint32_t last);
