// Catches what the code under test writes to standard output or error.
#pragma once

#include <cstdio>
#include <string>

namespace test {

// Everything written to descriptor `fd` (1 or 2) while it lives, all
// streams flushed first.
class StreamCapture {
 public:
  explicit StreamCapture(int fd);
  ~StreamCapture() { finish(); }
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;

  // Everything written since the start; the capture goes on.
  std::string text();
  // Everything written since the start; the descriptor is put back.
  std::string finish();

 private:
  int fd_;
  int saved_fd_ = -1;
  FILE* file_ = nullptr;
  std::string text_;  // what finish() took
};

struct StderrCapture : StreamCapture {
  StderrCapture() : StreamCapture(2) {}
};

// Take the text with finish() before asserting: the test framework reports
// on standard output too.
struct StdoutCapture : StreamCapture {
  StdoutCapture() : StreamCapture(1) {}
};

}  // namespace test
