/*
 * Hands the speed note to and from the host by COM number. With the port closed, reading gives
 * false and leaves the outputs untouched; noting and forgetting do nothing.
 */
#include "serial/speed_note.h"

#include "platform/com_line.h"

bool com_left_speed(Device* device, int32_t* load_baud, int32_t* command_baud, int32_t* block_bytes) {
  return device->unit != 0 && pc::left_speed(device->unit, load_baud, command_baud, block_bytes);
}

void com_note_left_speed(Device* device, int32_t load_baud, int32_t command_baud, int32_t block_bytes) {
  if (device->unit != 0) pc::note_left_speed(device->unit, load_baud, command_baud, block_bytes);
}

void com_forget_left_speed(Device* device) {
  if (device->unit != 0) pc::forget_left_speed(device->unit);
}
