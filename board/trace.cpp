/*
 * Probes a trace path, and later merges the two byte streams of a run into it; one helper words
 * each failure from errno.
 */
#include "board/trace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace board {

namespace {

bool failed(const std::string& path, std::string* err) {
  *err = "cannot write the trace " + path + ": " + std::strerror(errno ? errno : EIO);
  return false;
}

}  // namespace

bool check_trace_path(const std::string& path, std::string* err) {
  // Append mode, so that probing keeps an old trace.
  FILE* f = std::fopen(path.c_str(), "ae");
  if (!f) return failed(path, err);
  std::fclose(f);
  return true;
}

bool write_trace(const std::string& path, const BoardState& state, std::string* err) {
  FILE* f = std::fopen(path.c_str(), "we");
  if (!f) return failed(path, err);
  // Both ways merged by time; at the same time what came in goes first.
  size_t r = 0, s = 0;
  // A byte without a time is left out: 3 bytes and 2 times give 2 lines.
  const size_t rn = std::min(state.received.size(), state.received_at_us.size());
  const size_t sn = std::min(state.sent.size(), state.sent_at_us.size());
  while (r < rn || s < sn) {
    const bool in = s >= sn || (r < rn && state.received_at_us[r] <= state.sent_at_us[s]);
    const uint64_t t = in ? state.received_at_us[r] : state.sent_at_us[s];
    const auto byte = static_cast<unsigned char>(in ? state.received[r++] : state.sent[s++]);
    std::fprintf(f, "%llu %c %02x\n", static_cast<unsigned long long>(t), in ? 'r' : 's', byte);
  }
  // Taken before fclose ends the stream. With errno cleared, a write that failed earlier is
  // reported as EIO unless fclose sets its own error.
  const bool bad = std::ferror(f) != 0;
  errno = 0;
  if (std::fclose(f) != 0 || bad) return failed(path, err);
  return true;
}

}  // namespace board
