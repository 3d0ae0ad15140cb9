#include "line/notice.h"

#include <cstdarg>
#include <cstdio>

namespace line {

void notice(const char* format, ...) {
  // One write, so that the line is not torn apart by another writer.
  char text[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  std::fflush(stderr);
  std::fprintf(stderr, "vantrel: %s\n", text);
  std::fflush(stderr);
}

}  // namespace line
