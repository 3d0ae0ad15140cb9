#include "platform/program_end.h"

namespace pc {
namespace {

constexpr int kMostLast = 4;
int (*lasts[kMostLast])(int) = {};
int last_count = 0;
bool ended = false;

}  // namespace

void at_program_end(int (*last)(int status)) {
  for (int i = 0; i < last_count; ++i)
    if (lasts[i] == last) return;
  if (last_count < kMostLast) lasts[last_count++] = last;
}

int program_end_status(int status) {
  // Once: a way out taken from inside one of them ends as it stands.
  if (ended) return status;
  ended = true;
  for (int i = 0; i < last_count; ++i) status = lasts[i](status);
  return status;
}

}  // namespace pc
