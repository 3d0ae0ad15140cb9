#include "protocol/exchange.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "protocol/quick_exchange.h"
#include "protocol/quick_saving.h"
#include "protocol/reply_char.h"
#include "record/target_info.h"
#include "report/time_spent.h"
#include "serial/com_port.h"

namespace {

// The reply of the last exchange, with room for its NUL.
char reply[kReplyBytes + 1];

constexpr int32_t kMillisecondTimeout = 1000;  // µs: negative counts

// -vv: the command as it will go out, line feeds spelt "\n".
void echo_command(const char* command) {
  std::fputs("Sending commands to target: \"", stderr);
  for (const char* p = command; *p; ++p) {
    if (*p == '\n') {
      std::fputs("\\n", stderr);
    } else {
      std::fputc(*p, stderr);
    }
  }
  std::fputs("\"\n", stderr);
  std::fflush(stderr);
}

// Sends the command and gathers the reply until a whole wait passes
// without a byte.
void gather(Device* device, const char* command, int16_t count) {
  int stored = 0;
  reply[0] = '\0';
  const char* next = command;
  QuickSaving saving(command);
  uint64_t quiet_us = 0;
  for (;;) {
    // One command character out, one reply byte in: the target's echo
    // sets the pace.
    if (*next != '\0') {
      {
        TimeOn pacing(Spent::pacing);
        sleep_us(kCharPause);
      }
      saving.paused();
      com_write(device, next, 1);
      ++next;
    }
    if (stored == kReplyBytes) break;
    int byte = com_getc(device, count);
    if (byte == -1) {
      quiet_us = time_past(Spent::quiet);
      break;
    }
    time_mark();
    saving.heard(byte);
    reply[stored++] = reply_char(byte);
    reply[stored] = '\0';
  }
  saving.ended(quiet_us, reply, stored);
}

}  // namespace

const char* exchange(Device* device, const char* command, int16_t count) {
  TargetInfo* info = device->target;
  if (count < 0) {
    info->reply_timeout = kMillisecondTimeout;
    count = count == INT16_MIN ? INT16_MAX : static_cast<int16_t>(-count);
  }
  if (info->verbosity > 1) echo_command(command);

  if (quick_exchanges()) {
    quick_gather(device, command, count, reply);
  } else {
    gather(device, command, count);
  }
  info->reply_timeout = kStandingReplyTimeout;
  return reply;
}

const char* find_after(const char* text, const char* key) {
  const char* at = std::strstr(text, key);
  return at ? at + std::strlen(key) : nullptr;
}
