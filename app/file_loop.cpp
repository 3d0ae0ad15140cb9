#include "app/file_loop.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "platform/com_line.h"
#include "protocol/baud_switch.h"
#include "protocol/download_argument.h"
#include "protocol/left_speed.h"
#include "record/target_info.h"
#include "report/events.h"
#include "report/run_error.h"
#include "serial/speed_fixed.h"

namespace {

void say(Device* device, const char* text) {
  console_write(device, text, static_cast<int16_t>(std::strlen(text)));
}

// A line whose speed is its server's (raw TCP) cannot follow the target
// to the load speed: the switch is never asked for, so that the target
// stays at the command speed, where a run with -s finds it.
void say_use_slowly(Device* device) {
  char text[320];
  std::snprintf(text, sizeof text,
                "  * %s keeps the speed of its server's port: run again with -s to load at the command speed.\n",
                pc::com_line_name(device->unit));
  say(device, text);
}

}  // namespace

int16_t file_loop(Device* device, const RunFlags& flags, int16_t exit_status, int file_count, char** files) {
  const TargetInfo* info = device->target;
  bool all_loaded = true;
  // Two files that would take the same addresses: neither is burned, and
  // nothing is erased for either.
  if (!files_apart(file_count, files, info->load_address)) {
    note_run_error(RunError::file_refused);
    return 1;
  }
  const bool speed_fixed = com_speed_fixed(device) != 0;
  for (int i = 0; i < file_count; ++i) {
    // -s keeps the speed the target was identified at.
    if (!flags.slowly && speed_fixed) {
      event_switch(info->load_baud, false);
      note_run_error(RunError::switch_refused);
      say(device, "Error: Cannot set download baud rate\n");
      if (i == 0) say_use_slowly(device);
      all_loaded = false;
      continue;
    }
    if (!flags.slowly) {
      // Should the run end before the switch back, the next one knows.
      note_load_speed(device);
      const bool switched = switch_baud(device, info->load_baud) != 0;
      event_switch(info->load_baud, switched);
      if (!switched) {
        note_run_error(RunError::switch_refused);
        say(device, "Error: Cannot set download baud rate\n");
        all_loaded = false;
        continue;
      }
    }
    if (download_argument(device, files[i], info->load_address, flags.no_erase, flags.quiet) == 0)
      all_loaded = false;
    if (!flags.slowly) {
      const bool back = switch_baud(device, info->command_baud) != 0;
      event_switch(info->command_baud, back);
      if (!back) {
        note_run_error(RunError::switch_refused);
        say(device, "Error: Cannot reset to command baud rate\n");
      } else {
        forget_load_speed(device);
      }
    }
  }
  // A later file that loads does not make up for one that did not.
  if (file_count == 0) return exit_status;
  return all_loaded ? 0 : 1;
}
