#include "serial/line_loss.h"

#include <cstdio>

#include "platform/com_line.h"
#include "record/target_info.h"
#include "serial/com_port.h"
#include "serial/rx_ring.h"

namespace {

bool held = false;

}  // namespace

bool com_line_gone(Device* device) { return device->unit != 0 && pc::line_gone(device->unit); }

bool com_line_back(Device* device) { return device->unit != 0 && pc::line_back(device->unit); }

bool com_hold_on_loss(bool hold) {
  bool before = held;
  held = hold;
  return before;
}

void com_check_line(Device* device) {
  if (!held && com_line_gone(device)) on_line_gone(device);
}

void on_line_gone(Device* device) {
  com_close_unit(rx_ring.active_unit);
  device->unit = 0;
  std::fprintf(stderr, "\nError: The line to the target has gone: %s\n", device->target->device_name);
  pc::exit_program(1);
}
