#include "app/main.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "app/download_run.h"
#include "app/usage.h"
#include "console/console_loopback.h"
#include "console/terminal.h"
#include "platform/pc.h"
#include "protocol/block_retry.h"
#include "protocol/quick_exchange.h"
#include "record/target_info.h"
#include "report/events.h"
#include "report/run_error.h"
#include "report/time_receipt.h"
#include "serial/com_port.h"
#include "serial/open_named.h"
#include "serial/traffic_log.h"

namespace vantrel {
namespace {

constexpr int kTestConsole = 355;  // outside the character range: no letter
constexpr int kVersion = 356;

const option long_options[] = {
    {"device", required_argument, nullptr, 'd'},
    {"interactive", no_argument, nullptr, 'i'},
    {"log", no_argument, nullptr, 'l'},
    {"no-erase", no_argument, nullptr, 'n'},
    {"help", no_argument, nullptr, '?'},
    {"quiet", no_argument, nullptr, 'q'},
    {"slowly", no_argument, nullptr, 's'},
    {"verbose", no_argument, nullptr, 'v'},
    {"yakk", no_argument, nullptr, 'y'},
    {"test-console", no_argument, nullptr, kTestConsole},
    // --version (and -version, -vers). Beside "verbose" it would make "v",
    // "ve" and "ver" prefixes of two names, which the library refuses as
    // ambiguous; as whole names of their own they still read as -verbose.
    // "-vers" and longer were refused before: e, r and s are no switches.
    {"version", no_argument, nullptr, kVersion},
    {"v", no_argument, nullptr, 'v'},
    {"ve", no_argument, nullptr, 'v'},
    {"ver", no_argument, nullptr, 'v'},
    {nullptr, 0, nullptr, 0},
};

// Both logs written out and closed; false, after saying so, when one of
// them does not hold all the traffic.
bool close_logs() {
  const bool rx = close_log(&target_info.rx_log, kRxLogName);
  const bool tx = close_log(&target_info.tx_log, kTxLogName);
  return rx && tx;
}

void open_logs() {
  // A second -l starts the logs afresh; two streams on one file would
  // overwrite each other's bytes.
  if (target_info.rx_log) std::fclose(target_info.rx_log);
  if (target_info.tx_log) std::fclose(target_info.tx_log);
  target_info.tx_log = nullptr;
  target_info.rx_log = std::fopen(kRxLogName, "wb");
  if (target_info.rx_log) target_info.tx_log = std::fopen(kTxLogName, "wb");
  if (!target_info.rx_log || !target_info.tx_log) {
    const int error = errno;
    std::perror("Cannot open logfiles");
    say_log_folder(target_info.rx_log ? kTxLogName : kRxLogName, error);
    note_run_error(RunError::log_incomplete);
    pc::exit_program(1);
  }
  // Every other way out (an error, a break) closes them too, so that a
  // log cut short is never left unsaid.
  static bool closed_at_exit = false;
  if (!closed_at_exit) std::atexit([] { close_logs(); });
  closed_at_exit = true;
}

// Terminal mode before the download, at the speed the port already has.
void yakk() {
  if (com_open_named(&device, target_info.device_name) == -1) {
    std::fprintf(stderr, "Cannot open device: %s\n", target_info.device_name);
    note_run_error(RunError::no_line);
    pc::exit_program(1);
  }
  terminal(&device, 30000);
  com_close(&device);
}

}  // namespace

int main(int argc, char** argv) {
  int16_t exit_status = 1;
  RunFlags flags{0, 0, 0, 0};
  receipt_begin(quick_exchanges());

  // First, so that every way out, the switches' own too, ends the stream.
  events_open();
  if (const char* name = std::getenv("DOWNLOAD")) target_info.device_name = name;
  // A bad value ends the run before anything goes to a line.
  if (!check_block_retries()) pc::exit_program(1);

  for (;;) {
    int index = 0;
    int c = getopt_long_only(argc, argv, "?d:ilnqsvy", long_options, &index);
    if (c == -1) break;
    switch (c) {
      case '?':
        usage();
        note_run_error(RunError::usage);
        pc::exit_program(1);
      case 'd':
        target_info.device_name = optarg;
        break;
      case 'i':
        flags.interactive = 1;
        break;
      case 'l':
        open_logs();
        break;
      case 'n':
        flags.no_erase = 1;
        break;
      case 'q':
        flags.quiet = 1;
        break;
      case 's':
        flags.slowly = 1;
        break;
      case 'v':
        ++target_info.verbosity;
        break;
      case 'y':
        yakk();
        break;
      case kTestConsole:
        pc::exit_program(console_test(&device, 60));
      case kVersion:
        std::printf("vantrel %s\n", VANTREL_VERSION);
        pc::exit_program(0);
      default:
        std::fprintf(stderr, "Internal error: getopt: %02x\n", c);
        note_run_error(RunError::usage);
        pc::exit_program(1);
    }
  }
  event_start(target_info.device_name, quick_exchanges());
  const int file_count = argc - optind;
  exit_status = static_cast<int16_t>(download_run(flags, exit_status, file_count, argv + optind));
  if (exit_status != 0 && file_count == 0) note_run_error(RunError::no_file);
  // Logs asked for and not had: the run did not do all it was asked.
  if (!close_logs()) {
    note_run_error(RunError::log_incomplete);
    exit_status = 1;
  }
  return exit_status;
}

}  // namespace vantrel
