#include "protocol/block_load.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "protocol/board_text.h"
#include "protocol/crc32.h"
#include "protocol/crc_reply.h"
#include "protocol/exchange.h"
#include "protocol/numbers.h"
#include "record/target_info.h"
#include "serial/com_port.h"

namespace {

constexpr int16_t kEraseWait = 5;  // reply_timeouts: erasing takes the target a while
constexpr int16_t kReplyWait = 1;
constexpr uint32_t kPauseMask = 63;  // the target takes a breath every 64 addresses
constexpr int32_t kProgressStep = 1024;
constexpr int kCommandBytes = 32;  // "\nL 0xffffffff -2147483648\n" and more

int32_t file_size(FILE* file) {
  struct stat st {};
  if (fstat(fileno(file), &st) != 0) return 0;
  return static_cast<int32_t>(static_cast<uint64_t>(st.st_size));
}

int32_t minus(int32_t a, int32_t b) { return static_cast<int32_t>(int64_t{a} - b); }

int32_t plus_one(int32_t a) { return static_cast<int32_t>(static_cast<uint32_t>(a) + 1u); }

// Where a load stands, over the blocks of one file.
struct Load {
  uint32_t address;  // of the next byte to send
  int32_t limit;     // byte budget, consulted only at an early end of the file
  int32_t sent;      // bytes of the file sent so far
  int32_t size;      // the file's size when the block began
  bool last;         // this block is the file's last
  int read_error;    // errno of a failed read; the block is still completed
};

// Sends `length` bytes of the file raw and returns their running CRC (not
// yet complemented).
uint32_t send_data(Device* device, FILE* file, Load* load, int32_t length, int16_t quiet) {
  uint32_t crc = 0xFFFFFFFF;
  for (; length > 0; --length) {
    int byte = load->read_error ? EOF : std::fgetc(file);
    if (byte == EOF) {
      if (!load->read_error && std::ferror(file)) load->read_error = errno ? errno : EIO;
      // A file that got shorter: with no budget left, stop; else fill with
      // what erased flash holds, so the target gets every byte it was
      // promised.
      if (!load->read_error && load->limit < 0) {
        load->last = true;
        break;
      }
      byte = 0xFF;
    }
    crc = crc32_byte(crc, static_cast<uint8_t>(byte));
    if (load->sent % kProgressStep == 0 && !quiet) {
      std::fprintf(stderr, "Downloading: %ld    \r", dec32(minus(minus(load->size, load->sent), 1)));
      std::fflush(stderr);
    }
    load->sent = plus_one(load->sent);
    char out = static_cast<char>(byte);
    com_write(device, &out, 1);
    if ((load->address & kPauseMask) == 0) {
      // The target's flow byte, or a second; then whatever else it said.
      com_getc(device, kReplyWait);
      com_flush(device);
    }
    ++load->address;
    load->limit = minus(load->limit, 1);
  }
  return crc;
}

}  // namespace

int erase_block(Device* device, uint32_t address) {
  char command[kCommandBytes];
  std::snprintf(command, sizeof command, "\nE %#lx\n\n\n", hex32(address));
  const char* reply = exchange(device, command, kEraseWait);
  return find_after(reply, "error") ? 0 : 1;
}

int load_file(Device* device, FILE* file, uint32_t address, int32_t limit, int16_t no_erase, int16_t quiet) {
  const TargetInfo* info = device->target;
  const int32_t block_size = info->block_size;
  // Blocks end at multiples of the block size; without a positive one the
  // loop would announce empty blocks for ever.
  if (block_size <= 0) {
    std::printf("Error: Unusable block size %ld\n", dec32(block_size));
    return 0;
  }
  Load load{address, limit, 0, 0, false, 0};
  char command[kCommandBytes];

  while (!load.last) {
    if (!no_erase) {
      if (!quiet) std::printf("Erasing block @ %#lx\n", hex32(load.address));
      if (!erase_block(device, load.address)) {
        std::printf("Error: Cannot erase block at address %#lx\n", hex32(load.address));
        return 0;
      }
    }
    int32_t length = static_cast<int32_t>(static_cast<uint32_t>(block_size) -
                                          (load.address & (static_cast<uint32_t>(block_size) - 1)));
    load.size = file_size(file);
    if (minus(load.size, load.sent) <= length) {
      length = minus(load.size, load.sent);
      load.last = true;
    }

    std::snprintf(command, sizeof command, "\nL %#lx %ld\n", hex32(load.address), dec32(length));
    const char* reply = exchange(device, command, kReplyWait);
    if (const char* error = find_after(reply, "Error:")) {
      std::fputs("Error: Got error from target: ", stdout);
      put_board_text(stdout, error, std::strcspn(error, "\r\n"));
      std::fputc('\n', stdout);
      return 0;
    }
    com_flush(device);
    const uint32_t crc = ~send_data(device, file, &load, length, quiet);

    // A block without data has nothing to wait for: a target that answers
    // at once has put its CRC into the reply to "L" already.
    if (!(length == 0 && find_after(reply, "CRC:"))) reply = exchange(device, "", kReplyWait);
    if (load.read_error) {
      std::printf("Error: Cannot read the file: %s\n", std::strerror(load.read_error));
      return 0;
    }
    if (!crc_matches(reply, crc)) return 0;
    if (info->verbosity != 0 || !quiet) std::printf("Block transfer ready. CRC is %#lx.\n", hex32(crc));
  }
  return 1;
}
