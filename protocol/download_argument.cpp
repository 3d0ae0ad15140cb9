#include "protocol/download_argument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "protocol/file_load.h"
#include "protocol/file_image.h"
#include "protocol/flash_map.h"
#include "protocol/numbers.h"
#include "record/target_info.h"
#include "report/events.h"
#include "report/run_error.h"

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

// Where the address of an argument begins: behind its last "@", else
// behind its last ","; null when it names none.
const char* address_separator(const char* argument) {
  const char* separator = std::strrchr(argument, '@');
  return separator ? separator : std::strrchr(argument, ',');
}

// Opened without waiting: a FIFO would hold the open until its writer
// came, where Ctrl-Break cannot end it; the read waits for it instead.
FILE* open_file(const char* name) {
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "rb");
  if (!file) close(fd);
  return file;
}

void say_overlap(const char* name, const char* other, uint32_t first, uint32_t last, uint32_t other_first,
                 uint32_t other_last) {
  std::printf("Error: %s overlaps %s from %#lx to %#lx\n", name, other, hex32(first > other_first ? first : other_first),
              hex32(last < other_last ? last : other_last));
}

// Whether `size` bytes from `start` on stay below 4 G and off the
// addresses of the files before them in this run; then they are noted as
// this file's.
bool fits(const char* name, uint32_t start, int32_t size) {
  if (size == 0) return true;
  uint32_t last = 0;
  if (!span_last(start, static_cast<uint64_t>(size), &last)) {
    std::printf("Error: %ld bytes from %#lx on run past 0xffffffff\n", dec32(size), hex32(start));
    note_run_error(RunError::file_refused);
    return false;
  }
  if (const FlashClaim* other = claim_overlapping(start, last)) {
    say_overlap(name, other->name, start, last, other->first, other->last);
    note_run_error(RunError::file_refused);
    return false;
  }
  if (!claim(name, start, last)) {
    std::printf("Error: More than %d files in one run\n", kMaxFiles);
    note_run_error(RunError::file_refused);
    return false;
  }
  return true;
}

}  // namespace

bool split_file_argument(char* argument, uint32_t* address) {
  char* separator = const_cast<char*>(address_separator(argument));
  if (!separator) return true;
  *separator = '\0';
  return scan_address(separator + 1, address);
}

int download_argument(Device* device, char* argument, int32_t address, int16_t no_erase, int16_t quiet) {
  if (device->target->verbosity != 0) quiet = 0;

  uint32_t start = static_cast<uint32_t>(address);
  if (!split_file_argument(argument, &start)) {
    complain(device, "Trouble recognizing the loadaddress after: ", argument, "\nExample: myparam.rom@0x1008FE00\n");
    note_run_error(RunError::file_refused);
    return 0;
  }

  FILE* file = std::strpbrk(argument, "@,") ? nullptr : open_file(argument);
  if (!file) {
    complain(device, "Cannot open file to download: ", argument, "\n");
    note_run_error(RunError::file_unreadable);
    return 0;
  }
  if (!quiet) std::printf("Now downloading: %s @ %#lx\n", argument, hex32(start));
  int result = 0;
  const uint8_t* bytes = nullptr;
  int32_t size = 0;
  if (read_file_image(file, &bytes, &size) && fits(argument, start, size)) {
    event_file(argument, start, size, bytes);
    result = load_file(device, bytes, size, start, no_erase, quiet);
  }
  std::fclose(file);
  return result == 1 ? 1 : 0;
}

namespace {

// The addresses a regular file of the command line would take; false for
// an argument the load itself refuses or measures (no such file, no
// number, a pipe, an empty file, a range past 4 G).
bool known_span(const char* argument, int32_t address, char* name, size_t cap, uint32_t* first, uint32_t* last) {
  uint32_t start = static_cast<uint32_t>(address);
  const char* separator = address_separator(argument);
  size_t length = separator ? static_cast<size_t>(separator - argument) : std::strlen(argument);
  if (length >= cap) return false;
  std::memcpy(name, argument, length);
  name[length] = '\0';
  if (separator && !scan_address(separator + 1, &start)) return false;
  struct stat st;
  if (std::strpbrk(name, "@,") || stat(name, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  *first = start;
  return span_last(start, static_cast<uint64_t>(st.st_size), last);
}

}  // namespace

int files_apart(int file_count, char* const* files, int32_t address) {
  static char name[PATH_MAX], other[PATH_MAX];
  int apart = 1;
  for (int j = 1; j < file_count; ++j) {
    uint32_t first, last;
    if (!known_span(files[j], address, name, sizeof name, &first, &last)) continue;
    for (int i = 0; i < j; ++i) {
      uint32_t other_first, other_last;
      if (!known_span(files[i], address, other, sizeof other, &other_first, &other_last)) continue;
      if (!spans_meet(first, last, other_first, other_last)) continue;
      say_overlap(name, other, first, last, other_first, other_last);
      apart = 0;
    }
  }
  return apart;
}
