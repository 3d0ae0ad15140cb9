#include "tests/support/capture.h"

#include <unistd.h>

namespace test {

StderrCapture::StderrCapture() {
  std::fflush(stderr);
  file_ = std::tmpfile();
  saved_fd_ = dup(2);
  dup2(fileno(file_), 2);
}

StderrCapture::~StderrCapture() {
  std::fflush(stderr);
  dup2(saved_fd_, 2);
  close(saved_fd_);
  std::fclose(file_);
}

std::string StderrCapture::text() {
  std::fflush(stderr);
  std::string s;
  std::FILE* f = std::fopen(("/proc/self/fd/" + std::to_string(fileno(file_))).c_str(), "rb");
  if (!f) return s;
  for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  std::fclose(f);
  return s;
}

}  // namespace test
