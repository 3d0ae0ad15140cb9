#include <cstdio>

#include "app/main.h"
#include "platform/pc.h"
#include "platform/host/standard_fds.h"

int main(int argc, char** argv) {
  pc::hold_standard_fds();
  // Lines on standard output leave as they are written, as on the PC's
  // console: piped into a log they keep their order with the progress and
  // errors on standard error.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  pc::exit_program(vantrel::main(argc, argv));
}
