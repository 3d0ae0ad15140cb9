#include "protocol/board_text.h"

#include <cstdint>
#include <cstring>

namespace {

bool continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character at `p` that is text (not a
// C1 control), or 0.
size_t utf8_text(const uint8_t* p, size_t left) {
  const uint8_t lead = p[0];
  size_t n = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    if (lead == 0xC2) low = 0xA0;  // U+0080-U+009F are the C1 controls
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  if (left < n || p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i < n; ++i)
    if (!continuation(p[i])) return 0;
  return n;
}

// How many bytes at `p` pass unchanged; 0 when the byte at `p` is shown.
size_t passes(const uint8_t* p, size_t left) {
  const uint8_t b = p[0];
  if ((b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n') return 1;
  if (b == '\r') return left == 1 || p[1] == '\n' ? 1 : 0;
  if (b >= 0x80) return utf8_text(p, left);
  return 0;
}

}  // namespace

void put_board_text(FILE* out, const char* text, size_t length) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  size_t run = 0;  // bytes that pass, not yet written
  for (size_t i = 0; i < length;) {
    if (size_t n = passes(p + i, length - i)) {
      run += n;
      i += n;
      continue;
    }
    std::fwrite(p + i - run, 1, run, out);
    run = 0;
    std::fprintf(out, "\\x%02x", p[i]);
    ++i;
  }
  std::fwrite(p + length - run, 1, run, out);
}

void put_board_text(FILE* out, const char* text) { put_board_text(out, text, std::strlen(text)); }
