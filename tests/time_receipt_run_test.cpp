// The time receipt (VANTREL_RECEIPT=1) of whole runs on the virtual clock,
// against what the board saw: the figures add up to the run, the erases
// follow the board's erase time, the data's line time is its bytes at
// their speed, the flow-byte waits follow a late flow byte, and the saving
// it promises for quick exchanges is what a quick run saves. Without the
// variable nothing of a run changes; with it, only the receipt is added.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/board_run.h"
#include "tests/support/run_main.h"
#include "tests/support/temp_dir.h"

namespace {

using test::RunResult;

constexpr uint32_t kTarvoBase = 0x10000000;
constexpr int32_t kBlock = 0x8000;
constexpr double kCharPauseS = 0.020;

// The receipt's figures in seconds, by name ("erases", "quiet waits",
// "total", "quick saving"), and standard error without the receipt.
struct Receipt {
  std::map<std::string, double> s;
  std::string err_before;  // standard error up to the receipt
  int count = 0;           // receipts printed
  double parts() const {
    double sum = 0;
    for (const char* k : {"line time of the data", "flow-byte waits", "erases", "quiet waits", "command pacing",
                          "retries", "the rest"})
      sum += s.at(k);
    return sum;
  }
};

Receipt receipt_of(const std::string& err) {
  Receipt r;
  const size_t at = err.find("Time receipt: ");
  r.err_before = err.substr(0, at);
  for (size_t p = 0; (p = err.find("Time receipt: ", p)) != std::string::npos; ++p) ++r.count;
  if (at == std::string::npos) return r;
  const std::string text = err.substr(at);
  std::smatch m;
  if (std::regex_search(text, m, std::regex("Time receipt: ([0-9.]+) s in all"))) r.s["total"] = std::stod(m[1]);
  const std::regex figure("(line time of the data|flow-byte waits|erases|quiet waits|command pacing|retries|the rest) "
                          "([0-9.]+) s");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), figure); it != std::sregex_iterator(); ++it)
    r.s[(*it)[1]] = std::stod((*it)[2]);
  if (std::regex_search(text, m, std::regex("VANTREL_QUICK=1 would have saved about ([0-9.]+) s")))
    r.s["quick saving"] = std::stod(m[1]);
  return r;
}

struct Burn {
  std::string board = "tarvo11";
  std::vector<std::string> args = {};  // before the file
  bool receipt = true;
  bool quick = false;
  std::vector<pc::KeyEvent> keys = {};
  bool retry = false;  // VANTREL_RETRY=1
};

// `rom` burnt at the board's flash (tarvo11's first block unless `at`).
RunResult burn(const Burn& b, const std::string& rom, const std::string& at = "") {
  test::TempDir dir("receipt-run");
  dir.put("rom.bin", rom);
  test::RunSetup setup;
  setup.dir = dir.path();
  setup.boards[1] = b.board;
  setup.args = {"-l"};
  setup.args.insert(setup.args.end(), b.args.begin(), b.args.end());
  setup.args.push_back(at.empty() ? "rom.bin" : "rom.bin@" + at);
  setup.keys = b.keys;
  if (b.receipt) setup.env.push_back({"VANTREL_RECEIPT", "1"});
  if (b.quick) setup.env.push_back({"VANTREL_QUICK", "1"});
  if (b.retry) setup.env.push_back({"VANTREL_RETRY", "1"});
  return test::run_main(setup);
}

const std::string& three_blocks() {
  static const std::string rom = test::image_bytes(3 * kBlock);
  return rom;
}

double seconds(uint64_t us) { return static_cast<double>(us) / 1e6; }

// Every way a run ends: its figures add up to its time, the board's clock
// from the start, within 2 %, and the receipt comes once.
TEST(TimeReceiptRun, FiguresAddUpToTheRunTimeOnEveryWayOut) {
  struct Case {
    const char* name;
    Burn burn;
    int status;
  };
  const Case cases[] = {
      {"faithful", {}, 0},
      {"quick", {.quick = true}, 0},
      {"at the command speed", {.args = {"-s"}}, 0},
      {"slow erases", {.board = "tarvo11?erase-ms=900"}, 0},
      {"late flow bytes", {.board = "tarvo11?late-flow=3"}, 0},
      {"a refused load", {.board = "tarvo11?load-error"}, 1},
      {"no target", {.board = "tarvo11?silent"}, 1},
      {"the line gone", {.board = "tarvo11?unplug-after=40000"}, 1},
      {"Ctrl-C in the second block", {.keys = {test::break_at(15000)}}, 1},
      {"a block tried again", {.board = "tarvo11?flaky=1", .retry = true}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = burn(c.burn, three_blocks());
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    Receipt rc = receipt_of(r.err);
    ASSERT_EQ(rc.count, 1) << r.err;
    ASSERT_EQ(rc.s.size(), c.burn.quick ? 8u : 9u) << r.err;
    // Each figure is rounded to the millisecond.
    EXPECT_NEAR(rc.parts(), rc.s["total"], 0.004) << r.err;
    EXPECT_NEAR(rc.s["total"], seconds(r.end_us), seconds(r.end_us) * 0.02) << r.err;
  }
}

// A block tried again costs the run what the retries figure says, and
// leaves the other figures as a clean run has them.
TEST(TimeReceiptRun, RetriesAreWhatTheSecondAttemptCost) {
  RunResult clean = burn({.retry = true}, three_blocks());
  RunResult flaky = burn({.board = "tarvo11?flaky=1", .retry = true}, three_blocks());
  ASSERT_EQ(clean.status, 0) << clean.out << clean.err;
  ASSERT_EQ(flaky.status, 0) << flaky.out << flaky.err;
  Receipt a = receipt_of(clean.err), b = receipt_of(flaky.err);
  EXPECT_EQ(a.s["retries"], 0.0);
  EXPECT_GT(b.s["retries"], 1.0) << flaky.err;
  EXPECT_NEAR(b.s["total"] - a.s["total"], b.s["retries"], 0.002) << flaky.err;
  for (const char* k : {"line time of the data", "erases", "quiet waits", "command pacing"})
    EXPECT_NEAR(b.s[k], a.s[k], 0.002) << k << "\n" << flaky.err;
}

// The data's line time is its bytes at ten bits at the speed they went at.
TEST(TimeReceiptRun, DataLineTimeIsTheBytesAtTheirSpeed) {
  struct Case {
    const char* name;
    Burn burn;
    size_t bytes;
    int32_t rate;
  };
  const Case cases[] = {
      {"tarvo11 at its load speed", {}, 3 * kBlock, 115200},
      {"tarvo11 at the command speed", {.args = {"-s"}}, 3 * kBlock, 19200},
      {"a part of a block", {}, 5000, 115200},
      {"pewit16", {.board = "pewit16"}, 40000, 19200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = burn(c.burn, test::image_bytes(c.bytes));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    Receipt rc = receipt_of(r.err);
    EXPECT_NEAR(rc.s["line time of the data"], c.bytes * 10.0 / c.rate, 0.0015) << r.err;
  }
}

// The time from the erase command's line end reaching the board to the
// board's first answer behind it: how long the board erased.
double trace_erase_s(const board::BoardState& b) {
  double total = 0;
  for (size_t i = 0; i + 3 < b.received.size(); ++i) {
    if (b.received.compare(i, 3, "\nE ") != 0) continue;
    const size_t end = b.received.find('\n', i + 1);
    const uint64_t from = b.received_at_us[end];
    size_t s = 0;
    while (s < b.sent_at_us.size() && (b.sent_at_us[s] <= from || b.sent[s] != 'e')) ++s;  // "erased ..."
    if (s < b.sent_at_us.size()) total += seconds(b.sent_at_us[s] - from);
  }
  return total;
}

// Erases follow the board's own erase time (erase-ms), as its trace shows
// it; the pauses of the erase command's last line feeds, which go out
// while the board erases, are the pacing's.
TEST(TimeReceiptRun, ErasesFollowTheBoardsEraseTime) {
  std::map<int, Receipt> by_ms;
  for (int ms : {300, 1300}) {
    SCOPED_TRACE(ms);
    RunResult r = burn({.board = "tarvo11?erase-ms=" + std::to_string(ms)}, three_blocks());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    by_ms[ms] = receipt_of(r.err);
    const double traced = trace_erase_s(r.boards[1]);
    EXPECT_NEAR(traced, 3 * ms / 1000.0, 0.001) << "the board's trace";
    const double erases = by_ms[ms].s["erases"];
    EXPECT_LE(erases, traced + 0.010);
    EXPECT_GE(erases, traced - 3 * 2 * kCharPauseS - 0.001);
  }
  EXPECT_NEAR(by_ms[1300].s["erases"] - by_ms[300].s["erases"], 3.0, 0.002);
  EXPECT_NEAR(by_ms[1300].s["quiet waits"], by_ms[300].s["quiet waits"], 0.002) << "erasing is no quiet wait";
}

// A flow byte held back (as an adapter's latency holds it) shows in the
// flow-byte waits, a look every 64 bytes, and nowhere else.
TEST(TimeReceiptRun, FlowByteWaitsGrowWithALateFlowByte) {
  RunResult prompt = burn({}, three_blocks());
  RunResult late = burn({.board = "tarvo11?late-flow=3"}, three_blocks());
  ASSERT_EQ(prompt.status, 0);
  ASSERT_EQ(late.status, 0);
  Receipt a = receipt_of(prompt.err), b = receipt_of(late.err);
  const double looks = 3 * kBlock / 64;
  EXPECT_NEAR(b.s["flow-byte waits"] - a.s["flow-byte waits"], looks * 0.003, looks * 0.003 * 0.01);
  EXPECT_NEAR(b.s["line time of the data"], a.s["line time of the data"], 0.0005);
  EXPECT_NEAR(b.s["quiet waits"] + b.s["command pacing"] + b.s["erases"],
              a.s["quiet waits"] + a.s["command pacing"] + a.s["erases"], 0.002);
  // With the flow byte on time, the looks cost its own line time back.
  EXPECT_NEAR(a.s["flow-byte waits"], looks * 10 / 115200.0, looks * 10 / 115200.0 * 0.2);
}

// Pacing is 20 ms before each command character an exchange sends (every
// byte the tool sent but the data and the wake text, which the
// identification paces itself), and the quiet waits are a second behind
// each reply and five behind an erase.
TEST(TimeReceiptRun, PacingAndQuietWaitsFollowTheExchanges) {
  const std::string rom = three_blocks();
  RunResult r = burn({}, rom);
  ASSERT_EQ(r.status, 0);
  Receipt rc = receipt_of(r.err);
  const size_t wake = std::string("\n\n\n\n\n\ni").size();
  const size_t paced = r.olog.size() - rom.size() - wake;
  EXPECT_NEAR(rc.s["command pacing"], paced * kCharPauseS, 0.002) << paced << " characters";
  // The description, a switch there and back with a description each,
  // and three blocks of an erase, a load command and its CRC.
  const double quiet = 1 + 2 * (1 + 1) + 3 * (5 + 1 + 1);
  EXPECT_NEAR(rc.s["quiet waits"], quiet, 0.01);
}

// What a faithful run says quick exchanges would save is what the same
// burn saves with them, within 1 % (it comes out some 0.4 % high: the
// steps the quick mode waits for an echo are guessed, not seen); where the monitor gives the quick mode
// no sign of its answer's end, nothing.
TEST(TimeReceiptRun, QuickSavingIsWhatAQuickRunSaves) {
  struct Case {
    const char* board;
    size_t bytes;
  };
  const Case cases[] = {
      {"tarvo11", 3 * kBlock},
      {"tarvo11?erase-ms=800", 3 * kBlock},
      {"tarvo11?crlf", 2 * kBlock + 300},
      {"pewit16", 40000},
      {"tarvo44", 70000},
      {"tarvo11?no-echo", 3 * kBlock},
      {"tarvo11?no-prompt", 3 * kBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board);
    const std::string rom = test::image_bytes(c.bytes);
    RunResult faithful = burn({.board = c.board}, rom);
    RunResult quick = burn({.board = c.board, .receipt = false, .quick = true}, rom);
    ASSERT_EQ(faithful.status, quick.status);
    const double saved = seconds(faithful.end_us) - seconds(quick.end_us);
    const double said = receipt_of(faithful.err).s["quick saving"];
    EXPECT_NEAR(said, saved, std::max(0.002, saved * 0.01)) << "said " << said << " s, saved " << saved << " s";
  }
}

// Without the variable nothing is printed; with it the receipt is all
// that changes: the same output, the same bytes at the same times.
TEST(TimeReceiptRun, OnlyTheReceiptIsAdded) {
  for (const char* board : {"tarvo11", "tarvo11?flip-bit=5", "tarvo11?silent"}) {
    SCOPED_TRACE(board);
    RunResult plain = burn({.board = board, .receipt = false}, three_blocks());
    RunResult with = burn({.board = board}, three_blocks());
    EXPECT_EQ(plain.err.find("Time receipt"), std::string::npos);
    EXPECT_EQ(with.status, plain.status);
    EXPECT_EQ(with.out, plain.out);
    EXPECT_EQ(receipt_of(with.err).err_before, plain.err);
    EXPECT_EQ(with.olog, plain.olog);
    EXPECT_EQ(with.ilog, plain.ilog);
    EXPECT_EQ(with.boards[1].received, plain.boards[1].received);
    EXPECT_EQ(with.boards[1].received_at_us, plain.boards[1].received_at_us) << "the times of the bytes";
  }
}

}  // namespace
