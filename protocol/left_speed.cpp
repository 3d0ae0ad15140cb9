#include "protocol/left_speed.h"

#include <cstring>

#include "line/flow.h"
#include "protocol/baud_switch.h"
#include "protocol/block_load.h"
#include "protocol/exchange.h"
#include "record/run_state.h"
#include "record/target_info.h"
#include "serial/baud_rate.h"
#include "serial/com_port.h"
#include "serial/speed_note.h"

namespace {

constexpr int16_t kReplyWait = 1;

// How much of `key` the bytes heard so far end in, after `c` came on top
// of `matched` of it.
size_t still_matched(const char* key, size_t matched, int c) {
  for (size_t k = matched + 1; k > 0; --k) {
    // Does key[0..k) end what was heard? Its last byte is c, and before it
    // the last k - 1 of the matched part.
    if (key[k - 1] == c && std::memcmp(key, key + matched + 1 - k, k - 1) == 0) return k;
  }
  return 0;
}

}  // namespace

// Paced as a load is, with a look for the board's flow byte every 64
// bytes; a look that finds nothing ends it, for then nothing takes them.
void finish_block(Device* device, int32_t owed) {
  static const char kKey[] = "CRC:";
  constexpr size_t kKeyLength = sizeof kKey - 1;
  size_t matched = 0;
  // A start of the key is worth waiting a while for, until one turns out
  // to be the board's flow byte.
  bool partial_waits = true;
  const char filler = static_cast<char>(0xFF);
  for (int32_t sent = 1; sent <= owed; ++sent) {
    com_write(device, &filler, 1);
    if (sent % line::kFlowEvery != 0 && sent != owed) continue;
    int c = com_getc(device, kReplyWait);
    if (c < 0) return;
    while (c >= 0) {
      matched = still_matched(kKey, matched, c);
      if (matched == kKeyLength) {
        // The rest of its answer, and the board is at its prompt again.
        exchange(device, "", kReplyWait);
        return;
      }
      c = com_getc(device, 0);
      if (c < 0 && matched > 0 && partial_waits) {
        c = com_getc(device, kReplyWait);
        partial_waits = c >= 0;
      }
    }
  }
}

void note_load_speed(Device* device) {
  const TargetInfo* info = device->target;
  // A board left at the speed it is looked for at needs no help.
  if (info->load_baud == kIdentifyBaud) return;
  com_note_left_speed(device, info->load_baud, info->command_baud);
  run_state.left_speed.noted = true;
}

void note_block_under_way(Device* device, int32_t length) {
  if (!run_state.left_speed.noted) return;
  const TargetInfo* info = device->target;
  com_note_left_speed(device, info->load_baud, info->command_baud, length);
}

void forget_load_speed(Device* device) {
  com_forget_left_speed(device);
  run_state.left_speed.noted = false;
}

int32_t noted_load_speed(Device* device) {
  int32_t load = 0, command = 0, block = 0;
  return com_left_speed(device, &load, &command, &block) ? load : 0;
}

int32_t recall_from_load_speed(Device* device) {
  int32_t load = 0, command = 0, block = 0;
  if (!com_left_speed(device, &load, &command, &block)) return 0;
  if (com_set_baud(device, load) > 0) {
    // A board in the middle of a block takes the switch back as data.
    if (block > 0) finish_block(device, block);
    // The file loop's own switch back. Its confirmation cannot name the
    // target, which is not known yet: the attempts that follow find it.
    switch_baud(device, command);
  }
  com_set_baud(device, kIdentifyBaud);
  return load;
}
