// The file arguments, one after the other: up to the load speed, load,
// back to the command speed.
#pragma once

#include <cstdint>

#include "app/download_run.h"
#include "serial/device.h"

// Returns the exit status: 0 when every file was loaded, 1 when one was
// not (skipped or failed), or `exit_status` when there were none.
int16_t file_loop(Device* device, const RunFlags& flags, int16_t exit_status, int file_count, char** files);
