// Catches what the code under test writes to standard error.
#pragma once

#include <cstdio>
#include <string>

namespace test {

class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  // Everything written since the start, all streams flushed.
  std::string text();

 private:
  int saved_fd_ = -1;
  FILE* file_ = nullptr;
};

}  // namespace test
