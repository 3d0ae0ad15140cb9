#include "app/download_run.h"

#include <cstdio>
#include <cstring>

#include "app/target_info.h"
#include "app/usage.h"
#include "console/terminal.h"
#include "platform/pc.h"
#include "serial/baud_rate.h"
#include "serial/com_port.h"

int download_run(const RunFlags& flags, int16_t exit_status, int file_count, char** files) {
  if (file_count > 0 && std::strcmp(files[0], "/?") == 0) {
    usage();
    return exit_status;
  }
  if (target_info.verbosity != 0 || flags.quiet == 0)
    std::printf("Comm. device name:  %s\n", target_info.device_name);
  if (com_open(&device, target_info.device_name) == -1) {
    std::fprintf(stderr, "Cannot open device: %s\n", target_info.device_name);
    pc::exit_program(1);
  }
  if (com_set_baud(&device, 19200) <= 0) {
    std::fputs("Error: Cannot even initialize baud rate on host.\nError: I give up!", stderr);
    com_close(&device);
    pc::exit_program(1);
  }
  // Identification and the file loop join here.
  if (flags.interactive) terminal(&device, -1);
  com_close(&device);
  return exit_status;
}
