#include "protocol/block_load.h"

#include <cstdio>
#include <cstring>

#include "line/flow.h"
#include "platform/run_clock.h"
#include "protocol/block_retry.h"
#include "protocol/board_text.h"
#include "protocol/crc32.h"
#include "protocol/crc_reply.h"
#include "protocol/exchange.h"
#include "protocol/flash_map.h"
#include "protocol/left_speed.h"
#include "protocol/loaded_before.h"
#include "protocol/numbers.h"
#include "protocol/quick_exchange.h"
#include "record/target_info.h"
#include "report/events.h"
#include "report/time_spent.h"
#include "serial/baud_rate.h"
#include "serial/com_port.h"

namespace {

constexpr int16_t kEraseWait = 5;  // reply_timeouts: erasing takes the target a while
constexpr int16_t kReplyWait = 1;
constexpr int32_t kProgressStep = 1024;
constexpr int kCommandBytes = 32;  // "\nL 0xffffffff -2147483648\n" and more

int32_t minus(int32_t a, int32_t b) { return static_cast<int32_t>(int64_t{a} - b); }

// Sends the next `length` bytes of the file raw and returns their running
// CRC (not yet complemented).
uint32_t send_data(Device* device, const uint8_t* bytes, int32_t size, Load* load, int32_t length, int16_t quiet) {
  uint32_t crc = 0xFFFFFFFF;
  TimeOn sending(Spent::data);
  time_data_bytes(length, com_baud_seen());
  for (; length > 0; --length) {
    const uint8_t byte = bytes[load->sent];
    crc = crc32_byte(crc, byte);
    if (load->sent % kProgressStep == 0 && !quiet) {
      std::fprintf(stderr, "Downloading: %ld    \r", dec32(minus(minus(size, load->sent), 1)));
      std::fflush(stderr);
    }
    ++load->sent;
    char out = static_cast<char>(byte);
    com_write(device, &out, 1);
    if (load->address % line::kFlowEvery == 0) {
      // The target's flow byte, or a second; then whatever else it said.
      TimeOn look(Spent::flow);
      com_getc(device, kReplyWait);
      com_flush(device);
    }
    ++load->address;
  }
  return crc;
}

}  // namespace

RunError block_end_cause(BlockEnd end) {
  switch (end) {
    case BlockEnd::loaded:
      return RunError::none;
    case BlockEnd::erase_failed:
      return RunError::erase_failed;
    case BlockEnd::load_refused:
      return RunError::load_refused;
    case BlockEnd::crc_differs:
      return RunError::crc_differs;
    case BlockEnd::no_crc:
      return RunError::no_crc;
  }
  return RunError::none;
}

int erase_block(Device* device, uint32_t address) {
  char command[kCommandBytes];
  std::snprintf(command, sizeof command, "\nE %#lx\n\n\n", hex32(address));
  const char* reply;
  {
    TimeOn erasing(Spent::erase);
    reply = exchange(device, command, kEraseWait);
  }
  if (quick_erase_unended()) {
    std::printf("Error: The target did not end the erase within a minute\n");
    return 0;
  }
  return find_after(reply, "error") ? 0 : 1;
}

BlockEnd load_block(Device* device, const uint8_t* bytes, int32_t size, Load* load, int32_t length,
                    int16_t no_erase, int16_t quiet, BlockReport* report) {
  const TargetInfo* info = device->target;
  const uint32_t block_mask = static_cast<uint32_t>(info->block_size) - 1;
  const uint32_t block_first = load->address & ~block_mask;
  const uint32_t block_last = block_first + block_mask;
  *report = BlockReport{load->address, length, 0, false, 0, BlockEnd::loaded, 0, 0, 0};
  uint64_t since = pc::run_clock_us();
  // The time from `since` to now, and now the start of the next part.
  auto lap = [&since] {
    const uint64_t now = pc::run_clock_us();
    const uint64_t took = now - since;
    since = now;
    return took;
  };
  if (!no_erase && length > 0 && !block_erased(block_first, block_last)) {
    if (!quiet) std::printf("Erasing block @ %#lx\n", hex32(load->address));
    const int erased = erase_block(device, load->address);
    report->erase_us = lap();
    if (!erased) {
      std::printf("Error: Cannot erase block at address %#lx\n", hex32(load->address));
      return report->end = BlockEnd::erase_failed;
    }
    note_erased(block_first, block_last);
  }
  lap();

  char command[kCommandBytes];
  std::snprintf(command, sizeof command, "\nL %#lx %ld\n", hex32(load->address), dec32(length));
  // From its load command until its last byte, a board that the run
  // leaves takes what comes next as the block's data.
  if (length > 0) note_block_under_way(device, length);
  const char* reply = exchange(device, command, kReplyWait);
  if (const char* error = find_after(reply, "Error:")) {
    if (length > 0) note_block_under_way(device, 0);
    std::fputs("Error: Got error from target: ", stdout);
    put_board_text(stdout, error, std::strcspn(error, "\r\n"));
    std::fputc('\n', stdout);
    report->load_us = lap();
    return report->end = BlockEnd::load_refused;
  }
  com_flush(device);
  const uint32_t crc = ~send_data(device, bytes, size, load, length, quiet);
  if (length > 0) note_block_under_way(device, 0);
  report->crc_ours = crc;
  report->load_us = lap();

  // A block without data has nothing to wait for: a target that answers
  // at once has put its CRC into the reply to "L" already.
  if (!(length == 0 && find_after(reply, "CRC:"))) reply = exchange(device, "", kReplyWait);
  report->wait_us = lap();
  switch (check_crc(reply, crc, &report->crc_theirs)) {
    case CrcCheck::missing:
      return report->end = BlockEnd::no_crc;
    case CrcCheck::differs:
      report->crc_heard = true;
      return report->end = BlockEnd::crc_differs;
    case CrcCheck::matches:
      report->crc_heard = true;
      break;
  }
  if (info->verbosity != 0 || !quiet) std::printf("Block transfer ready. CRC is %#lx.\n", hex32(crc));
  return BlockEnd::loaded;
}
