// The second half of main: open the device, set the host's speed, identify
// the target, load the file arguments, terminal mode under -i, close.
#pragma once

#include <cstdint>

struct RunFlags {
  int16_t interactive;
  int16_t no_erase;
  int16_t quiet;
  int16_t slowly;
};

// `files` are the file arguments in command-line order. Returns the exit
// status; `exit_status` is what main holds when the run begins.
int download_run(const RunFlags& flags, int16_t exit_status, int file_count, char** files);
