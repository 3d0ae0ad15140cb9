#include "report/time_receipt.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "record/run_state.h"
#include "report/time_spent.h"

namespace {

ReceiptAsked& receipt = run_state.receipt;
// print_receipt is given to atexit once in the process, however many runs
// it makes.
bool atexit_given = false;

// The receipt's figures, each µs, adding up to the whole.
struct Figures {
  uint64_t total, data_line, flow, erase, quiet, pacing, retry, rest;
  uint64_t flow_looks;  // of the data phase, the looks for the flow byte themselves
  int64_t data_bytes;
  uint64_t quick_saving;
};

Figures figures() {
  const TimeSpent& t = time_count_end();
  auto in = [&t](Spent s) { return t.in[static_cast<int>(s)]; };
  Figures f{};
  f.total = t.total_us;
  f.data_line = t.data_line_us;
  f.flow = in(Spent::data) + in(Spent::flow) - t.data_line_us;
  f.flow_looks = in(Spent::flow);
  f.erase = in(Spent::erase);
  f.quiet = in(Spent::quiet);
  f.pacing = in(Spent::pacing);
  f.retry = in(Spent::retry);
  f.rest = in(Spent::rest);
  f.data_bytes = t.data_bytes;
  f.quick_saving = t.quick_saving_us;
  return f;
}

double seconds(uint64_t us) { return static_cast<double>(us) / 1e6; }

void print_receipt() {
  if (!receipt.asked) return;
  const Figures f = figures();
  std::fprintf(stderr, "Time receipt: %.3f s in all\n", seconds(f.total));
  std::fprintf(stderr, "  line time of the data %.3f s, flow-byte waits %.3f s, erases %.3f s\n",
               seconds(f.data_line), seconds(f.flow), seconds(f.erase));
  std::fprintf(stderr, "  quiet waits %.3f s, command pacing %.3f s, retries %.3f s, the rest %.3f s\n",
               seconds(f.quiet), seconds(f.pacing), seconds(f.retry), seconds(f.rest));
  if (receipt.quick) {
    std::fputs("  quick exchanges were on (VANTREL_QUICK=1)\n", stderr);
  } else {
    std::fprintf(stderr, "  VANTREL_QUICK=1 would have saved about %.3f s\n", seconds(f.quick_saving));
  }
  std::fflush(stderr);
}

}  // namespace

void receipt_begin(bool quick_exchanges) {
  receipt.quick = quick_exchanges;
  const char* wanted = std::getenv("VANTREL_RECEIPT");
  if (!wanted || std::strcmp(wanted, "1") != 0 || receipt.asked) return;
  receipt.asked = true;
  // Registered before the count first reads the clock, which may set up
  // the machine and its own handler: handlers run last first, so the
  // receipt comes once the terminals are back as they were.
  if (!atexit_given) std::atexit(print_receipt);
  atexit_given = true;
  time_count_begin();
}

std::string receipt_json() {
  if (!receipt.asked) return std::string();
  const Figures f = figures();
  char saving[32];
  if (receipt.quick) {
    std::snprintf(saving, sizeof saving, "null");
  } else {
    std::snprintf(saving, sizeof saving, "%" PRIu64, f.quick_saving);
  }
  char json[512];
  std::snprintf(json, sizeof json,
                "{\"total_us\":%" PRIu64 ",\"data_line_us\":%" PRIu64 ",\"data_bytes\":%" PRId64
                ",\"flow_wait_us\":%" PRIu64 ",\"flow_look_us\":%" PRIu64 ",\"erase_us\":%" PRIu64 ",\"quiet_wait_us\":%" PRIu64
                ",\"pacing_us\":%" PRIu64 ",\"retry_us\":%" PRIu64 ",\"rest_us\":%" PRIu64
                ",\"quick\":%s,\"quick_saving_us\":%s}",
                f.total, f.data_line, f.data_bytes, f.flow, f.flow_looks, f.erase, f.quiet, f.pacing, f.retry, f.rest,
                receipt.quick ? "true" : "false", saving);
  return json;
}
