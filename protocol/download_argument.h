// One file argument: "name", "name@address" or "name,address".
#pragma once

#include <cstdint>

#include "serial/device.h"

// Splits off the address: the last "@", else the last ",", becomes the NUL
// that ends the name, and the text behind it must be a whole load address.
// False when it is not; *address is kept for an argument that names none.
bool split_file_argument(char* argument, uint32_t* address);

// Splits off the address as above, opens the file, announces it and loads
// it; `address` serves an argument that names none. A -v clears `quiet`.
// Returns 1 when the file was loaded and every block's CRC matched, 0
// otherwise, after a message.
int download_argument(Device* device, char* argument, int32_t address, int16_t no_erase, int16_t quiet);

// Whether the files among `files` whose size is known before they are read
// (regular files) take addresses apart from each other; else says of each
// two that overlap which they are, and the run loads none of them. A file
// whose size shows only once it is read (a pipe) is checked as it loads.
int files_apart(int file_count, char* const* files, int32_t address);
