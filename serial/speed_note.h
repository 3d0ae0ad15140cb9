// The note the host keeps of a board that a run left at its load speed,
// for the line the open port is wired to: the driver's way to it, as
// line_loss is to a line that has gone.
#pragma once

#include <cstdint>

#include "serial/device.h"

// What a run noted for the port's line: the board may be at `load_baud`
// and answer the switch back to `command_baud`, and, where `block_bytes`
// is not 0, may still be taking up to that many bytes of a block. False
// when nothing is noted, or the port is closed.
bool com_left_speed(Device* device, int32_t* load_baud, int32_t* command_baud, int32_t* block_bytes);
// Notes that the board may be at `load_baud` from now on (taking a block
// of `block_bytes`, when not 0), until com_forget_left_speed. A line that
// keeps no notes ignores it.
void com_note_left_speed(Device* device, int32_t load_baud, int32_t command_baud, int32_t block_bytes = 0);
void com_forget_left_speed(Device* device);
