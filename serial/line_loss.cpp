#include "serial/line_loss.h"

#include "platform/com_line.h"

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

bool com_loss_ends_run(Device* device) { return !held && com_line_gone(device); }
