/*
 * Points descriptor 1 at a temporary file, then puts it back and reads the file; this happens
 * once, and later calls return the kept text.
 */
#include "tests/support/stdout_capture.h"

#include <unistd.h>

namespace test {

StdoutCapture::StdoutCapture() {
  std::fflush(stdout);
  file_ = std::tmpfile();
  saved_fd_ = dup(1);
  dup2(fileno(file_), 1);
}

StdoutCapture::~StdoutCapture() { finish(); }

std::string StdoutCapture::finish() {
  if (!file_) return text_;
  // Buffered text must reach the file before descriptor 1 changes back.
  std::fflush(stdout);
  dup2(saved_fd_, 1);
  close(saved_fd_);
  std::rewind(file_);
  for (int c; (c = std::fgetc(file_)) != EOF;) text_.push_back(static_cast<char>(c));
  std::fclose(file_);
  file_ = nullptr;
  return text_;
}

}  // namespace test
