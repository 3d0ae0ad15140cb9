// The CRC reply parser: the target's answer after a block. The first four
// bytes are the CRC the tool computed, the rest is the reply as the
// exchange hands it over (at most 4096 bytes, a NUL shown as '?').
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "protocol/crc_reply.h"
#include "protocol/exchange.h"
#include "protocol/numbers.h"

FUZZ_TARGET(crc_reply) {
  if (size < 4) return 0;
  const uint32_t crc = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
  data += 4;
  size -= 4;
  static char reply[kReplyBytes + 1];
  const size_t n = size < kReplyBytes ? size : kReplyBytes;
  for (size_t i = 0; i < n; ++i) reply[i] = data[i] == 0 ? '?' : static_cast<char>(data[i]);
  reply[n] = '\0';

  const bool matches = crc_matches(reply, crc);

  // A match is a number behind "CRC:" that is our CRC, and nothing else.
  const char* theirs = std::strstr(reply, "CRC:");
  int32_t value = 0;
  FUZZ_CHECK(matches == (theirs && scan_li(theirs + 4, &value) && static_cast<uint32_t>(value) == crc));
  return 0;
}
