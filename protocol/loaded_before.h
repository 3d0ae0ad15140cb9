// A run broken off in the middle of a file (Ctrl-C, a signal, a line that
// has gone, even a kill) costs the next one only the blocks it had not
// finished: with VANTREL_RESUME=1 each block the target confirmed by its
// CRC is noted for the line as it comes, and the next run of the same
// file at the same address, on the same line and target, skips them.
// Without the variable nothing is read or written.
#pragma once

#include <cstdint>

#include "protocol/block_load.h"
#include "serial/device.h"

// Whether VANTREL_RESUME=1 asks for it.
bool resume_wanted();

// Before a file's first block: how many of its first bytes, in whole
// blocks, an earlier run left confirmed for this very load; 0 when none.
// The line's note is read once, before the run's first erase, so that a
// file loaded before it in this run does not lose it for a later one; a
// file it does not match takes its place, as its erases make it untrue.
int32_t resume_from(Device* device, const uint8_t* bytes, int32_t size, uint32_t address, int16_t no_erase);

// Steps over the block of `length` bytes where `load` stands when it lies
// within the first `confirmed` bytes and this run has not erased it
// (another file in it has): says so, and counts it as erased by this run,
// so that no later file in it erases it. False for a block to be loaded.
bool skip_loaded_block(Device* device, Load* load, int32_t length, int32_t confirmed, int16_t quiet);

// After a block the target confirmed: noted for a next run; after the
// file's last, the note goes, as the file is whole.
void note_block_loaded(Device* device, const Load& load);
