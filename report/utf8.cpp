/*
 * Decodes one character per call and keeps nothing between calls. The lead byte sets the length,
 * the top bits and the second byte's range.
 */
#include "report/utf8.h"

namespace {

bool continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

size_t utf8_char(const uint8_t* p, size_t left, uint32_t* code) {
  const uint8_t lead = p[0];
  size_t n = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    *code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    *code = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    *code = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  // The length is tested first, so nothing past `left` is read.
  if (left < n || p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i < n; ++i)
    if (!continuation(p[i])) return 0;
  // E2 82 AC gives 0x2, then 0x82, then 0x20AC.
  for (size_t i = 1; i < n; ++i) *code = (*code << 6) | (p[i] & 0x3Fu);
  return n;
}
