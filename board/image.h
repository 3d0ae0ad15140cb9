// The board's flash as a file: one byte per address from its first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace board {

// Whether `path` can be written, creating it if it is not there (an
// existing file keeps its contents until write_image).
bool check_image_path(const std::string& path, std::string* err);
// Writes `flash` to `path`, replacing what it held.
bool write_image(const std::string& path, const std::vector<uint8_t>& flash, std::string* err);
// Reads the image at `path` into *flash, whose size it must have: a flash
// that runs on from where an earlier board left it.
bool read_image(const std::string& path, std::vector<uint8_t>* flash, std::string* err);

}  // namespace board
