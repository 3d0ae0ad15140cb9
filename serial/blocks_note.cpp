/*
 * Passes each request to the host under the open port's COM number; with the port closed (unit 0)
 * the host is not asked.
 */
#include "serial/blocks_note.h"

#include "platform/com_line.h"

bool com_loaded_blocks(Device* device, LoadedBlocks* blocks) {
  return device->unit != 0 && pc::loaded_blocks(device->unit, blocks);
}

void com_note_loaded_blocks(Device* device, const LoadedBlocks& blocks) {
  if (device->unit != 0) pc::note_loaded_blocks(device->unit, blocks);
}

void com_forget_loaded_blocks(Device* device) {
  if (device->unit != 0) pc::forget_loaded_blocks(device->unit);
}
