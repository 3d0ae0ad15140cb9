// Catches what the code under test writes to standard output. Take the text
// with finish() before asserting: the test framework reports on standard
// output too.
#pragma once

#include <cstdio>
#include <string>

namespace test {

class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  // Everything written since the start; standard output is put back.
  std::string finish();

 private:
  int saved_fd_ = -1;
  FILE* file_ = nullptr;
  std::string text_;
};

}  // namespace test
