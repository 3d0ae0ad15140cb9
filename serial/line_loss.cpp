/*
 * Combines the host's word on the line with a hold flag in run_state, which outlasts the call that
 * sets it.
 */
#include "serial/line_loss.h"

#include "platform/com_line.h"
#include "record/run_state.h"

bool com_line_gone(Device* device) { return device->unit != 0 && pc::line_gone(device->unit); }

bool com_line_back(Device* device) { return device->unit != 0 && pc::line_back(device->unit); }

bool com_hold_on_loss(bool hold) {
  bool& held = run_state.line_loss.held;
  bool before = held;
  held = hold;
  // Callers can pass this back to restore the earlier setting.
  return before;
}

bool com_loss_ends_run(Device* device) { return !run_state.line_loss.held && com_line_gone(device); }
