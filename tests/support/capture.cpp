/*
 * Redirects a descriptor into an unnamed temporary file until finish() restores the saved
 * duplicate and keeps the text for later calls.
 */
#include "tests/support/capture.h"

#include <unistd.h>

namespace test {

StreamCapture::StreamCapture(int fd) : fd_(fd) {
  std::fflush(nullptr);
  file_ = std::tmpfile();
  saved_fd_ = dup(fd_);
  dup2(fileno(file_), fd_);
}

std::string StreamCapture::text() {
  if (!file_) return text_;
  std::fflush(nullptr);
  std::string s;
  // Opening through /proc gives a separate file offset, so reading from the start does not move
  // the writers' position.
  std::FILE* f = std::fopen(("/proc/self/fd/" + std::to_string(fileno(file_))).c_str(), "rb");
  if (!f) return s;
  for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  std::fclose(f);
  return s;
}

std::string StreamCapture::finish() {
  if (!file_) return text_;
  text_ = text();
  dup2(saved_fd_, fd_);
  close(saved_fd_);
  std::fclose(file_);
  file_ = nullptr;
  return text_;
}

}  // namespace test
