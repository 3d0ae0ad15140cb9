#include "app/download_run.h"

#include <cstdio>
#include <cstring>

#include "app/file_loop.h"
#include "app/usage.h"
#include "app/which_line.h"
#include "console/terminal.h"
#include "platform/pc.h"
#include "protocol/identify.h"
#include "protocol/left_speed.h"
#include "protocol/print_info.h"
#include "record/target_info.h"
#include "report/events.h"
#include "report/run_error.h"
#include "serial/baud_rate.h"
#include "serial/com_port.h"
#include "serial/open_named.h"

namespace {

// say_which_line adds one more point after the last line, in the same form.
const char* const kNoTarget[] = {
    "No target found. Maybe your target is off line\n",
    "or kaput or you have specified the wrong device\n",
    "on the command line or via the DOWNLOAD variable.\n",
    "\n",
    "The above sentence contains way too many \"or\"s\n",
    "but I really don't know what exactly went wrong.\n",
    "\n",
    "You should check the following:\n",
    "  * Has the target power?\n",
    "  * Is the target in a bad state (reset and send '\\n's at the same time)?\n",
    "  * Is the communication cable ok?\n",
    "  * Does the communication work anyway?\n",
    "  * Is it possible to get the target to respond?\n",
    "    Just start me and *then* power on the target.\n",
};

}  // namespace

int download_run(const RunFlags& flags, int16_t exit_status, int file_count, char** files) {
  if (file_count > 0 && std::strcmp(files[0], "/?") == 0) {
    usage();
    note_run_error(RunError::usage);
    return exit_status;
  }
  if (target_info.verbosity != 0 || flags.quiet == 0)
    std::printf("Comm. device name:  %s\n", target_info.device_name);
  if (com_open_named(&device, target_info.device_name) == -1) {
    std::fprintf(stderr, "Cannot open device: %s\n", target_info.device_name);
    note_run_error(RunError::no_line);
    pc::exit_program(1);
  }
  if (com_set_baud(&device, kIdentifyBaud) <= 0) {
    std::fputs("Error: Cannot even initialize baud rate on host.\nError: I give up!", stderr);
    com_close(&device);
    note_run_error(RunError::no_line);
    pc::exit_program(1);
  }
  if (identify_target(&device, flags.quiet == 0 ? 1 : 0) == 0) {
    for (const char* line : kNoTarget) std::fputs(line, stderr);
    say_which_line(&device, target_info.device_name);
    note_run_error(RunError::no_target);
  } else {
    forget_load_speed(&device);
    event_target(device.target);
    if (flags.quiet == 0 || target_info.verbosity != 0) print_target_info(&device);
    exit_status = file_loop(&device, flags, exit_status, file_count, files);
  }
  if (flags.interactive) terminal(&device, -1);
  com_close(&device);
  return exit_status;
}
