// The note of a file's loaded blocks that the host keeps for the line the
// open port is wired to, from a broken run to the next: the driver's way
// to it, as speed_note is to the load-speed note.
#pragma once

#include "record/loaded_blocks.h"
#include "serial/device.h"

// What a broken run noted for the port's line; false when nothing is, the
// line keeps no notes or the port is closed.
bool com_loaded_blocks(Device* device, LoadedBlocks* blocks);
// Keeps `blocks` for the port's line in place of any before.
void com_note_loaded_blocks(Device* device, const LoadedBlocks& blocks);
void com_forget_loaded_blocks(Device* device);
