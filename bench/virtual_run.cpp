// Runs the tool as `vantrel` would, on the virtual clock, and says how much
// virtual time the run took: the protocol's own duration, which real time
// does not blur. COM1 is what VANTREL_COM1 names (sim://BOARD...), or with
// --flash-k N a tarvo11 whose flash holds N K from its first address
// (0x10000000), for images larger than its own megabyte.
//
//   virtual-run [--flash-k N] [vantrel's arguments]...
//
// The tool's own output passes through; "virtual_us=N" goes to the file
// descriptor named by VIRTUAL_RUN_FD (default: standard error) as the
// program ends. The exit status is the tool's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/main.h"
#include "board/board_config.h"
#include "board/board_line.h"
#include "platform/pc.h"
#include "tests/harness/sim.h"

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

  static board::BoardProfile big;
  if (argc > 2 && std::strcmp(argv[1], "--flash-k") == 0) {
    big = *board::find_profile("tarvo11");
    big.flash_size = static_cast<uint32_t>(std::atoi(argv[2])) * 1024u;
    board::BoardConfig config;
    config.profile = &big;
    pc::sim::attach_line(1, std::make_unique<board::BoardLine>(config));
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  pc::exit_program(vantrel::main(argc, argv));
}
