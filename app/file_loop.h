// The file arguments, one after the other: up to the load speed, load,
// back to the command speed.
#pragma once

#include <cstdint>

#include "app/download_run.h"
#include "serial/device.h"

// Returns the exit status: the outcome of the last file whose load was
// attempted (0 loaded, 1 not), or `exit_status` when none was.
int16_t file_loop(Device* device, const RunFlags& flags, int16_t exit_status, int file_count, char** files);
