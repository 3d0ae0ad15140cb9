#include "protocol/left_speed.h"

#include "platform/com_line.h"
#include "protocol/baud_switch.h"
#include "record/target_info.h"
#include "serial/baud_rate.h"

void note_load_speed(Device* device) {
  const TargetInfo* info = device->target;
  // A board left at the speed it is looked for at needs no help.
  if (info->load_baud == kIdentifyBaud) return;
  pc::note_left_speed(device->unit, info->load_baud, info->command_baud);
}

void forget_load_speed(Device* device) { pc::forget_left_speed(device->unit); }

int32_t noted_load_speed(Device* device) {
  int32_t load = 0, command = 0;
  return pc::left_speed(device->unit, &load, &command) ? load : 0;
}

int32_t recall_from_load_speed(Device* device) {
  int32_t load = 0, command = 0;
  if (!pc::left_speed(device->unit, &load, &command)) return 0;
  // The file loop's own switch back. Its confirmation cannot name the
  // target, which is not known yet: the attempts that follow find it.
  if (com_set_baud(device, load) > 0) switch_baud(device, command);
  com_set_baud(device, kIdentifyBaud);
  return load;
}
