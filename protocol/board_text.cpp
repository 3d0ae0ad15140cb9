#include "protocol/board_text.h"

#include <cstdint>
#include <cstring>

#include "report/utf8.h"

namespace {

// The length of the well-formed UTF-8 character at `p` that is text (not a
// C1 control, U+0080 to U+009F), or 0.
size_t utf8_text(const uint8_t* p, size_t left) {
  uint32_t code = 0;
  const size_t n = utf8_char(p, left, &code);
  return n > 0 && code >= 0xA0 ? n : 0;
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
