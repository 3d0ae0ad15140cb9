// Finding and describing the target, as the whole program does it against
// the simulated board: the countdown, a target that never answers, each
// board's speeds, and descriptions that are odd in one way or another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/description.h"
#include "board/faults.h"
#include "line/wire.h"
#include "tests/support/board_run.h"
#include "tests/support/no_target_text.h"

namespace {

using test::BoardRun;
using test::hex;
using test::RunResult;
using test::switch_bytes;
using test::wake_bytes;

const std::string kDeviceLine = "Comm. device name:  com1\n";
const std::string kClear = std::string(79, ' ') + "\r";

const std::string kNoTarget = test::no_target_text("sim://tarvo11");

std::string countdown_line(int shown, const std::string& text) {
  std::string padded = text;
  padded.resize(55, ' ');
  return "Checking target (" + std::to_string(shown) + ")" + padded + "\r";
}

// The countdown lines of attempts `from` to `to`, as the texts go by
// attempt.
std::string countdown(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) {
    std::string text = "! Please power-on or reset...";
    if (i < 4) text = ".";
    if (i > 40 && i <= 50 && i % 2 == 1) text = "! Please check your target and PC!";
    if (i > 50) text = "! This looks really BAD! I give up!";
    out += countdown_line(54 - i, text);
  }
  return out;
}

std::string tarvo_description() { return test::shown_description(test::profile("tarvo11"), 115200); }

std::vector<bool> dtr_states(const board::BoardState& st) {
  std::vector<bool> out;
  for (const auto& change : st.dtr_changes) out.push_back(change.on);
  return out;
}

TEST(IdentifyRun, CountdownTheFirstFourAttemptsOnlyWhenTalking) {
  // Attempts 0 to 5 go unanswered, attempt 6 finds it.
  const std::string talking = countdown_line(54, ".") + countdown_line(53, ".") + countdown_line(52, ".") +
                              countdown_line(51, ".") + countdown_line(50, "! Please power-on or reset...") +
                              countdown_line(49, "! Please power-on or reset...") + kClear;
  const std::string quiet =
      countdown_line(50, "! Please power-on or reset...") + countdown_line(49, "! Please power-on or reset...") + kClear;
  struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{}, kDeviceLine + talking + tarvo_description()},
      {{"-q"}, quiet},
      {{"-q", "-v"}, kDeviceLine + quiet + tarvo_description()},
  };
  BoardRun board("tarvo11?wake-after=6");
  for (auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("-l");
    RunResult r = board.run(args);
    const std::string name = test::label(c.args);
    EXPECT_EQ(r.status, 1) << name << ": nothing to load";
    EXPECT_EQ(r.out, c.out) << name;
    EXPECT_EQ(r.err, "") << name;
    EXPECT_EQ(r.olog, wake_bytes(7)) << name;
    // DTR low on even attempts, high on odd ones, and left low by attempt 6.
    EXPECT_EQ(dtr_states(r.boards[1]), (std::vector<bool>{false, true, false, true, false, true, false})) << name;
  }
}

TEST(IdentifyRun, AFirstAnswerPrintsNoCountdown) {
  BoardRun board("tarvo11");
  RunResult r = board.run({"-l"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kDeviceLine + tarvo_description());
  EXPECT_EQ(r.olog, wake_bytes(1)) << "nothing to load, nothing more said";
  EXPECT_EQ(r.ilog, r.boards[1].sent);
  EXPECT_EQ(dtr_states(r.boards[1]), (std::vector<bool>{false}));
}

// 55 attempts, each seven pauses of as many milliseconds as its number,
// 20 ms before its line feed and a second of silence after it (and the
// line time of the wake text, which the first attempt sends at once).
TEST(IdentifyRun, NoTargetAfterFiftyFiveAttempts) {
  BoardRun board("tarvo11?silent");
  for (bool quiet : {false, true}) {
    std::vector<std::string> args = {"-l", "rom.bin"};
    if (quiet) args.push_back("-q");
    RunResult r = board.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, quiet ? countdown(4, 54) + kClear : kDeviceLine + countdown(0, 54) + kClear);
    EXPECT_EQ(r.err, kNoTarget);
    EXPECT_EQ(r.olog, wake_bytes(55));
    EXPECT_EQ(r.ilog, "");
    const auto& dtr = r.boards[1].dtr_changes;
    ASSERT_EQ(dtr.size(), 55u);
    for (size_t i = 0; i + 1 < dtr.size(); ++i) {
      EXPECT_EQ(dtr[i].on, i % 2 == 1) << "attempt " << i;
      EXPECT_NEAR((dtr[i + 1].at_us - dtr[i].at_us) / 1000.0, 1020.0 + 7.0 * i, 3.0) << "attempt " << i;
    }
    EXPECT_NEAR(r.end_us / 1e6, 66.5, 0.1);
    EXPECT_EQ(r.ports[1].ier, 0);
    EXPECT_TRUE(r.ports[1].vector_is_bios);
  }
}

TEST(IdentifyRun, NoTargetThenTheTerminalUnderInteractive) {
  BoardRun board("tarvo11?silent");
  RunResult r = board.run({"-i", "-l"}, {test::key_at(70000, "hello"), test::key_at(70500, test::kAltX)});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kNoTarget + "\nHit ALT-X to exit!\n");
  EXPECT_EQ(r.olog, wake_bytes(55) + "hello") << "the terminal works on the port the run opened";
  EXPECT_EQ(r.boards[1].received, r.olog);
  EXPECT_NEAR(r.end_us / 1e6, 70.5, 0.1) << "it ends with ALT-X, not before";
  EXPECT_EQ(r.ports[1].ier, 0);
  EXPECT_TRUE(r.ports[1].vector_is_bios);
}

// The known boards get their speeds from the tool's own table (and their
// rate lists); the unknown one only from its list, of which the PC's UART
// cannot make 230400.
TEST(IdentifyRun, EachBoardLoadsAtItsOwnSpeed) {
  struct {
    const char* board;
    int32_t load_baud;
  } cases[] = {{"pewit16", 19200}, {"tarvo11", 115200}, {"tarvo44", 38400}, {"orvix9", 57600}};
  for (auto& c : cases) {
    const board::BoardProfile& p = test::profile(c.board);
    BoardRun board(c.board);
    const std::string rom = test::image_bytes(300);
    board.put("rom.bin", rom);
    RunResult r = board.run({"-l", "rom.bin"});
    EXPECT_EQ(r.status, 0) << c.board;
    EXPECT_EQ(r.out, kDeviceLine + test::shown_description(p, c.load_baud) + "Now downloading: rom.bin @ " +
                         hex(p.load_address) + "\nErasing block @ " + hex(p.load_address) +
                         "\nBlock transfer ready. CRC is " + hex(test::zlib_crc(rom)) + ".\n")
        << c.board;
    const std::string command = test::load_bytes(p.load_address, 300);
    EXPECT_EQ(r.olog, wake_bytes(1) + switch_bytes(c.load_baud) + test::erase_bytes(p.load_address) + command + rom +
                          switch_bytes(19200))
        << c.board;
    const board::BoardState& st = r.boards[1];
    EXPECT_EQ(test::flash_text(st, p.load_address, 300), rom) << c.board;
    const size_t data = st.received.find(command) + command.size();
    ASSERT_LT(data, st.received.size()) << c.board;
    EXPECT_EQ(line::speed_at(st.speeds, st.received_at_us[data]), c.load_baud) << c.board;
    EXPECT_EQ(line::speed_at(st.speeds, st.received_at_us.back()), 19200) << c.board << ": back at the end";
  }
}

// "not supported": the file is skipped, the host stays where it was, so
// the next file's request still reaches the board intact.
TEST(IdentifyRun, ARefusedLoadSpeedSkipsEachFile) {
  BoardRun board("tarvo11?refuse-rate=115200");
  board.put("a.bin", test::image_bytes(100, 1));
  board.put("b.bin", test::image_bytes(100, 2));
  RunResult r = board.run({"-l", "a.bin", "b.bin@0x10028000"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kDeviceLine + tarvo_description());
  EXPECT_EQ(r.err, "Error: Cannot set download baud rate\nError: Cannot set download baud rate\n");
  const std::string request = "\ndev tty0 115200 8N1\n";
  EXPECT_EQ(r.olog, wake_bytes(1) + request + request) << "no \"i\" after a refusal, no way back tried";
  EXPECT_EQ(r.boards[1].received, r.olog);
  EXPECT_EQ(test::board_speeds(r.boards[1]), (std::vector<int32_t>{19200}));
  EXPECT_TRUE(test::holds_old_image(r.boards[1], 0x10020000, 0x10028000));
}

// A board that says yes but keeps its speed: the confirmation at the new
// speed does not name the target.
TEST(IdentifyRun, ASpeedTheBoardDoesNotTakeIsNotConfirmed) {
  BoardRun board("tarvo11?stay-slow");
  board.put("rom.bin", test::image_bytes(100));
  RunResult r = board.run({"-l", "rom.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kDeviceLine + tarvo_description());
  EXPECT_EQ(r.err, "Error: Cannot set download baud rate\n");
  EXPECT_EQ(r.olog, wake_bytes(1) + switch_bytes(115200));
  const board::BoardState& st = r.boards[1];
  EXPECT_EQ(test::board_speeds(st), (std::vector<int32_t>{19200}));
  const std::string asked = wake_bytes(1) + "\ndev tty0 115200 8N1\n";
  EXPECT_EQ(st.received.substr(0, asked.size()), asked);
  EXPECT_NE(st.received.substr(asked.size()), "i \n") << "sent at 115200, heard at 19200";
  const size_t confirmed = r.ilog.find("tty0: 115200 baud");
  ASSERT_NE(confirmed, std::string::npos);
  EXPECT_EQ(r.ilog.find("Target:", confirmed), std::string::npos);
  EXPECT_TRUE(test::holds_old_image(st, 0x10020000, 0x10028000));
}

// Odd descriptions: the fields are what the board said, cut to 79
// characters, carriage returns kept; the load goes on all the same.
TEST(IdentifyRun, OddDescriptions) {
  const board::BoardProfile& p = test::profile("tarvo11");
  auto with = [&](const std::string& name, const std::string& maker, const std::string& chip_maker,
                  const std::string& chip) {
    board::BoardProfile q = p;
    q.name = name.c_str();
    q.manufacturer = maker.c_str();
    q.chip_maker = chip_maker.c_str();
    q.chip = chip.c_str();
    return test::shown_description(q, 115200);
  };
  board::Faults long_values;
  long_values.long_values = true;
  const std::string said = board::describe_board(p, long_values);
  auto value_of = [&](const std::string& key, size_t from = 0) {
    size_t at = said.find(key, from) + key.size();
    return said.substr(at, std::min<size_t>(79, said.find('\n', at) - at));
  };
  const size_t rom = said.find("ROM:");
  const std::string cut = with(value_of("Target: "), value_of("Manufacturer: "), value_of("Manufacturer: ", rom),
                               value_of("Type: ", rom));
  ASSERT_EQ(value_of("Target: ").size(), 79u);

  struct {
    const char* board;
    std::string description;
  } cases[] = {
      {"tarvo11?long-values", cut},
      {"tarvo11?crlf", with("tarvo11\r", "Halvard Systems\r", "AMD\r", "Am29LV400BB\r")},
      {"tarvo11?nul-in-reply", tarvo_description()},
  };
  for (auto& c : cases) {
    BoardRun board(c.board);
    const std::string rom_bytes = test::image_bytes(100);
    board.put("rom.bin", rom_bytes);
    RunResult r = board.run({"-l", "rom.bin"});
    EXPECT_EQ(r.status, 0) << c.board;
    EXPECT_EQ(r.out, kDeviceLine + c.description + "Now downloading: rom.bin @ 0x10020000\n" +
                         "Erasing block @ 0x10020000\nBlock transfer ready. CRC is " + hex(test::zlib_crc(rom_bytes)) +
                         ".\n")
        << c.board;
    EXPECT_EQ(r.err, "Downloading: 99    \r") << c.board;
    EXPECT_EQ(r.ilog, r.boards[1].sent) << c.board << ": i.log holds the raw bytes, NULs too";
    EXPECT_EQ(test::flash_text(r.boards[1], 0x10020000, 100), rom_bytes) << c.board;
  }
}

// A board that sleeps until DTR rises answers the second attempt, the
// first to raise it.
TEST(IdentifyRun, WakeOnDtr) {
  BoardRun board("tarvo11?wake-on-dtr");
  RunResult r = board.run({"-l"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kDeviceLine + countdown_line(54, ".") + kClear + tarvo_description());
  EXPECT_EQ(r.olog, wake_bytes(2));
  EXPECT_EQ(dtr_states(r.boards[1]), (std::vector<bool>{false, true}));
}

}  // namespace
