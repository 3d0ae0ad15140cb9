// Runs the tool as `vantrel` would, for a line on the virtual clock
// (VANTREL_COM1='sim://BOARD...'), and says how much virtual
// time the run took: the protocol's own duration, which real time does
// not blur.
//
//   virtual-run [vantrel's arguments]...
//
// The tool's own output passes through; "virtual_us=N" goes to the file
// descriptor named by VIRTUAL_RUN_FD (default: standard error) as the
// program ends. The exit status is the tool's.
#include <cstdio>
#include <cstdlib>

#include "app/main.h"
#include "platform/pc.h"
#include "platform/sim.h"

namespace {

FILE* report = nullptr;

void say_virtual_time() {
  std::fprintf(report, "virtual_us=%llu\n", static_cast<unsigned long long>(pc::sim::now_us()));
  std::fflush(report);
}

}  // namespace

int main(int argc, char** argv) {
  const char* fd = std::getenv("VIRTUAL_RUN_FD");
  report = fd ? fdopen(std::atoi(fd), "w") : stderr;
  if (!report) report = stderr;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  pc::sim::use_virtual_clock();  // from 0, whatever the line asks for
  pc::sim::set_exit_hook(say_virtual_time);
  pc::exit_program(vantrel::main(argc, argv));
}
