#include "protocol/download_argument.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "protocol/block_load.h"
#include "protocol/numbers.h"
#include "record/target_info.h"

namespace {

constexpr int32_t kUnlimited = 0x7FFFFFFF;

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

}  // namespace

int download_argument(Device* device, char* argument, int32_t address, int16_t no_erase, int16_t quiet) {
  if (device->target->verbosity != 0) quiet = 0;

  char* separator = std::strrchr(argument, '@');
  if (!separator) separator = std::strrchr(argument, ',');
  if (separator) {
    *separator = '\0';
    if (!scan_li(separator + 1, &address)) {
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
  if (!quiet) std::printf("Now downloading: %s @ %#lx\n", argument, hex32(static_cast<uint32_t>(address)));
  int result = load_file(device, file, static_cast<uint32_t>(address), kUnlimited, no_erase, quiet);
  std::fclose(file);
  return result == 1 ? 1 : 0;
}
