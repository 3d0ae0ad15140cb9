#include "protocol/numbers.h"

#include <cstdlib>

bool scan_li(const char* text, int32_t* value, const char** end) {
  char* stop = nullptr;
  long long wide = std::strtoll(text, &stop, 0);
  if (stop == text) return false;
  *value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(wide)));
  if (end) *end = stop;
  return true;
}
