// vantrel-board: the simulated board as a program, for demos and
// end-to-end runs. It makes a pseudo-terminal (or serves --device), prints
// the path the tool opens as its first line, and answers as the board's
// monitor until SIGTERM or SIGINT; then it writes its flash to --image and
// what crossed the line to --trace.

#include <getopt.h>

#include <cstdio>
#include <memory>
#include <string>

#include "board/board_config.h"
#include "board/description.h"
#include "board/faults.h"
#include "board/outputs.h"
#include "board/profiles.h"
#include "board/serve.h"
#include "board/served_device.h"
#include "board/served_pty.h"

namespace {

void usage(FILE* to) {
  std::fputs(
      "usage: vantrel-board [--device PATH] [--image FILE] [--trace FILE] [--fault NAME[=VALUE]]... BOARD\n"
      "Serves a simulated board's monitor on a new pseudo-terminal, whose path it\n"
      "prints as its first line, until SIGTERM or SIGINT.\n"
      "  --device PATH        serve the serial device PATH instead (a cable to the\n"
      "                       tool's port; the tool's DTR is read as DSR)\n"
      "  --image FILE         at the end, write the flash to FILE, one byte per\n"
      "                       address from the flash's first\n"
      "  --trace FILE         at the end, write every byte received and sent to FILE,\n"
      "                       one a line: TIME_US r|s HEX, received bytes timed when\n"
      "                       their last bit came in, sent ones when they started\n"
      "  --fault NAME[=VALUE] make the board misbehave; may be given many times\n"
      "  --help               this text\n"
      "\nBoards:\n",
      to);
  for (const board::BoardProfile& p : board::profiles()) {
    const std::string rates = board::load_rate_list(p);
    // Sizes are held in bytes and shown in K: 524288 prints as 512 K.
    std::fprintf(to, "  %-8s %s; commands at %d, loads at %s; flash at 0x%08x, %u K in %u K blocks\n", p.name,
                 p.manufacturer, p.command_baud, rates.c_str(), p.flash_base, p.flash_size / 1024,
                 p.block_size / 1024);
  }
  std::fputs("\nFaults:\n", to);
  std::fputs(board::fault_help().c_str(), to);
}

// Exit status 2 means the command line was refused; a line that cannot be opened or served gives 1
// from main.
int refuse(const std::string& why) {
  std::fprintf(stderr, "vantrel-board: %s\n(vantrel-board --help lists the boards and faults)\n", why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The letters are only the values getopt_long returns for the long names. The short-option
  // string below is "h", so -h works and -d does not.
  static const option kOptions[] = {{"device", required_argument, nullptr, 'd'},
                                    {"image", required_argument, nullptr, 'm'},
                                    {"trace", required_argument, nullptr, 't'},
                                    {"fault", required_argument, nullptr, 'f'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {nullptr, 0, nullptr, 0}};
  board::BoardConfig config;
  std::string device, err;
  for (int c; (c = getopt_long(argc, argv, "h", kOptions, nullptr)) != -1;) {
    switch (c) {
      case 'd': device = optarg; break;
      case 'm': config.image = optarg; break;
      case 't': config.trace = optarg; break;
      case 'f':
        // Faults are applied to the same config.faults in command-line order, and the first bad
        // one ends the program before a line is opened.
        if (!board::set_fault(optarg, &config.faults, &err)) return refuse(err);
        break;
      case 'h': usage(stdout); return 0;
      default: return refuse("bad option");
    }
  }
  // getopt_long has moved past the options, so exactly one word must be left: with argc 4 and
  // optind 3 it is argv[3], with optind 4 no board was named.
  if (optind + 1 != argc) return refuse(optind == argc ? "no board named" : "one board only");
  // The profile is read below for the name and the command speed, so the board has to be settled
  // before the line is opened.
  if (!board::set_board(argv[optind], &config, &err)) return refuse(err);
  // Tested after the loop because --device may come after --fault on the command line.
  if (device.empty() && config.faults.wake_on_dtr)
    return refuse("wake-on-dtr: a pseudo-terminal has no DTR; serve a cable with --device");
  // Done before the line is opened, so a refused output costs no run and exits with 2.
  if (!board::check_outputs(config, &err)) return refuse(err);

  std::unique_ptr<board::ServedLine> served;
  if (device.empty()) {
    served = board::ServedPty::create(&err);
  } else {
    // A positive left_at overrides the board's opening speed: 9600 opens the device at 9600, while
    // 0 opens it at the profile's command_baud.
    const int32_t left_at = config.faults.left_at;
    served = board::ServedDevice::open(device, left_at > 0 ? left_at : config.profile->command_baud, &err);
  }
  if (!served) {
    std::fprintf(stderr, "vantrel-board: %s\n", err.c_str());
    return 1;
  }
  // Whoever reads the path may stop the board at once.
  board::catch_stop_signals();
  std::printf("%s\n", served->path().c_str());
  // Into a pipe stdout is buffered in full, so without the flush a waiting reader might not get
  // the path while serve_board runs.
  std::fflush(stdout);
  const std::string faults = board::describe_faults(config.faults);
  // Goes to standard error so that this status line does not mix with the path on standard output.
  std::fprintf(stderr, "vantrel-board: %s on %s%s%s\n", config.profile->name, served->path().c_str(),
               faults.empty() ? "" : ", faults: ", faults.c_str());

  if (!board::serve_board(config, served.get(), &err)) {
    std::fprintf(stderr, "vantrel-board: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
