/*
 * Parses numbers at 64 bits with the C library, then narrows them: scan_li keeps the low half,
 * scan_address refuses what does not fit.
 */
#include "protocol/numbers.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

bool scan_li(const char* text, int32_t* value, const char** end) {
  char* stop = nullptr;
  long long wide = std::strtoll(text, &stop, 0);
  if (stop == text) return false;
  *value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(wide)));
  if (end) *end = stop;
  return true;
}

bool scan_address(const char* text, uint32_t* value) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  // strtoull would take "-1" for the highest address.
  if (*text == '-') return false;
  char* stop = nullptr;
  // strtoull sets errno only on failure, so an ERANGE left from an earlier call must be cleared
  // first.
  errno = 0;
  const unsigned long long wide = std::strtoull(text, &stop, 0);
  if (stop == text || *stop != '\0' || errno == ERANGE || wide > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(wide);
  return true;
}
