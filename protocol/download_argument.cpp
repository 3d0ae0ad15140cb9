#include "protocol/download_argument.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "protocol/block_load.h"
#include "protocol/file_image.h"
#include "protocol/flash_map.h"
#include "protocol/numbers.h"
#include "record/target_info.h"

namespace {

// console_write takes a 16-bit length: a longer text goes in pieces.
void console_text(Device* device, const char* text) {
  size_t left = std::strlen(text);
  do {
    int16_t piece = static_cast<int16_t>(left > INT16_MAX ? INT16_MAX : left);
    console_write(device, text, piece);
    text += piece;
    left -= static_cast<size_t>(piece);
  } while (left > 0);
}

void complain(Device* device, const char* before, const char* name, const char* after) {
  console_text(device, before);
  console_text(device, name);
  console_text(device, after);
}

// Whether `size` bytes from `start` on stay below 4 G and off the
// addresses of the files before them in this run; then they are noted as
// this file's.
bool fits(const char* name, uint32_t start, int32_t size) {
  if (size == 0) return true;
  const uint64_t end = uint64_t{start} + static_cast<uint64_t>(size);
  if (end > 0x100000000ull) {
    std::printf("Error: %ld bytes from %#lx on run past 0xffffffff\n", dec32(size), hex32(start));
    return false;
  }
  const uint32_t last = static_cast<uint32_t>(end - 1);
  if (const FlashClaim* other = claim_overlapping(start, last)) {
    std::printf("Error: %s overlaps %s from %#lx to %#lx\n", name, other->name,
                hex32(start > other->first ? start : other->first), hex32(last < other->last ? last : other->last));
    return false;
  }
  if (!claim(name, start, last)) {
    std::printf("Error: More than %d files in one run\n", kMaxFiles);
    return false;
  }
  return true;
}

}  // namespace

int download_argument(Device* device, char* argument, int32_t address, int16_t no_erase, int16_t quiet) {
  if (device->target->verbosity != 0) quiet = 0;

  uint32_t start = static_cast<uint32_t>(address);
  char* separator = std::strrchr(argument, '@');
  if (!separator) separator = std::strrchr(argument, ',');
  if (separator) {
    *separator = '\0';
    if (!scan_address(separator + 1, &start)) {
      complain(device, "Trouble recognizing the loadaddress after: ", argument,
               "\nExample: myparam.rom@0x1008FE00\n");
      return 0;
    }
  }

  FILE* file = std::strpbrk(argument, "@,") ? nullptr : std::fopen(argument, "rb");
  if (!file) {
    complain(device, "Cannot open file to download: ", argument, "\n");
    return 0;
  }
  if (!quiet) std::printf("Now downloading: %s @ %#lx\n", argument, hex32(start));
  int result = 0;
  const uint8_t* bytes = nullptr;
  int32_t size = 0;
  if (read_file_image(file, &bytes, &size) && fits(argument, start, size))
    result = load_file(device, bytes, size, start, no_erase, quiet);
  std::fclose(file);
  return result == 1 ? 1 : 0;
}
