// The key decoder: bytes as a terminal sends them, in pieces at times the
// input decides. Each piece is a header byte (its length in the low five
// bits, the pause before it in the top three: 0 to 7 tenths of the ESC
// time-out) and its bytes. The first byte picks the mode.
#include <cstdint>

#include "fuzz/fuzz_target.h"
#include "platform/host/key_decoder.h"

FUZZ_TARGET(key_decoder) {
  if (size == 0) return 0;
  pc::KeyDecoder decoder((data[0] & 1) ? pc::KeyDecoder::Mode::kPlainBytes : pc::KeyDecoder::Mode::kTerminal);
  ++data;
  --size;
  uint64_t now = 0;
  auto drain = [&]() {
    for (int key; (key = decoder.next(now)) != -1;) {
      if (key < 0 || key > 255) return false;
      // A code without a character comes whole: 0 and its scan code.
      if (key == 0 && decoder.next(now) == -1) return false;
    }
    return true;
  };
  while (size > 0) {
    const size_t length = data[0] & 0x1F;
    now += (data[0] >> 5) * pc::kEscTimeoutUs / 10;
    ++data;
    --size;
    const size_t n = length < size ? length : size;
    decoder.feed(data, n, now);
    data += n;
    size -= n;
    FUZZ_CHECK(drain());
  }
  // Once the input has stalled past the time-out, nothing is held back.
  now += pc::kEscTimeoutUs + 1;
  FUZZ_CHECK(drain());
  FUZZ_CHECK(decoder.queued() == 0 && !decoder.pending(now));
  FUZZ_CHECK(decoder.deadline_us() == UINT64_MAX);
  return 0;
}
