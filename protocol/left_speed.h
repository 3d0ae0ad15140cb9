// A board that a run left at its load speed (broken off by Ctrl-C, a
// signal or an error between the switch there and the switch back) hears
// nothing at 19200 any more. The host keeps a note of the speed for such a
// line, and the next run asks the board back from there, once.
#pragma once

#include <cstdint>

#include "serial/device.h"

// Before the switch to the load speed: from now on the board may be there.
void note_load_speed(Device* device);
// Before a block's load command and after its last byte: a board broken
// off in between still takes up to `length` bytes of data before it
// hears a command again. 0 once the block's bytes are all out.
void note_block_under_way(Device* device, int32_t length);
// The board answers at the command speed again (switched back, or found).
void forget_load_speed(Device* device);
// Identification, when the first attempts got no answer: where a note says
// that an earlier run left the board at its load speed, first gives a
// block it may still be taking the rest of its bytes, then sends the
// switch back at that speed, and leaves the host at 19200 to go on.
// Returns the noted load speed, or 0 when there was nothing to recall.
int32_t recall_from_load_speed(Device* device);
// The rest of a block that the board may still be taking: bytes 0xFF,
// which program no bit of erased flash, until the board says its CRC, at
// most `owed` of them; then the rest of its answer.
void finish_block(Device* device, int32_t owed);
// The noted load speed of the device's line, or 0 when none is noted.
int32_t noted_load_speed(Device* device);
