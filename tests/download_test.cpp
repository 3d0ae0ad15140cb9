// Whole downloads against the simulated board: what crosses the line byte
// for byte, what the board's flash holds afterwards, what the user reads,
// and how the switches change that.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/description.h"
#include "board/monitor.h"
#include "line/wire.h"
#include "tests/support/board_run.h"

namespace {

using test::BoardRun;
using test::erase_bytes;
using test::hex;
using test::load_bytes;
using test::RunResult;
using test::switch_bytes;
using test::wake_bytes;
using test::zlib_crc;

constexpr uint32_t kTarvoBase = 0x10000000;
constexpr uint32_t kTarvoEnd = 0x10100000;  // 1024 K of flash
constexpr uint32_t kTarvoLoad = 0x10020000;

const std::string kDeviceLine = "Comm. device name:  com1\n";

std::string tarvo_description() { return test::shown_description(test::profile("tarvo11"), 115200); }

std::string ready_line(const std::string& block) {
  return "Block transfer ready. CRC is " + hex(zlib_crc(block)) + ".\n";
}

bool all_erased(const board::BoardState& st, uint32_t from, uint32_t to) {
  return test::flash_text(st, from, to - from) == std::string(to - from, '\xff');
}

// Where in what the board heard the data of the load command `command`
// starts.
size_t data_start(const board::BoardState& st, const std::string& command) {
  size_t at = st.received.find(command);
  return at == std::string::npos ? at : at + command.size();
}

TEST(Download, ThousandBytesAcrossABlockBoundary) {
  BoardRun board("tarvo11");
  const std::string rom = test::image_bytes(1000);
  const std::string first = rom.substr(0, 512), second = rom.substr(512);
  board.put("rom.bin", rom);
  RunResult r = board.run({"-l", "rom.bin@0x1008FE00"});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kDeviceLine + tarvo_description() +
                       "Now downloading: rom.bin @ 0x1008fe00\n"
                       "Erasing block @ 0x1008fe00\n" +
                       ready_line(first) + "Erasing block @ 0x10090000\n" + ready_line(second));
  EXPECT_EQ(r.err, "Downloading: 999    \r");

  // The first block runs to the next 32 K boundary, the second takes the rest.
  const std::string sent = wake_bytes(1) + switch_bytes(115200) + erase_bytes(0x1008fe00) +
                           load_bytes(0x1008fe00, 512) + first + erase_bytes(0x10090000) +
                           load_bytes(0x10090000, 488) + second + switch_bytes(19200);
  EXPECT_EQ(r.olog, sent);
  const board::BoardState& st = r.boards[1];
  EXPECT_EQ(st.received, sent) << "every byte reached the board as it was sent";
  EXPECT_EQ(r.ilog, st.sent) << "every byte the board sent was read, and nothing else";
  EXPECT_NE(r.ilog.find(board::describe_board(test::profile("tarvo11"), {})), std::string::npos);

  EXPECT_EQ(test::flash_text(st, 0x1008fe00, 1000), rom);
  EXPECT_TRUE(all_erased(st, 0x10088000, 0x1008fe00)) << "the rest of the first block";
  EXPECT_TRUE(all_erased(st, 0x10090000 + 488, 0x10098000)) << "the rest of the second block";
  EXPECT_TRUE(test::holds_old_image(st, kTarvoBase, 0x10088000));
  EXPECT_TRUE(test::holds_old_image(st, 0x10098000, kTarvoEnd));

  EXPECT_EQ(test::board_speeds(st), (std::vector<int32_t>{19200, 115200, 19200}));
  // Both blocks' data crossed at the load speed.
  for (const std::string& command : {load_bytes(0x1008fe00, 512), load_bytes(0x10090000, 488)}) {
    const size_t from = data_start(st, command);
    ASSERT_NE(from, std::string::npos) << command;
    for (size_t i = from; i < from + 488; ++i)
      ASSERT_EQ(line::speed_at(st.speeds, st.received_at_us[i]), 115200) << "data byte " << i - from;
  }
}

// On the virtual clock: each command waits for a whole quiet second after
// the reply before it (five after an erase) and 20 ms before its first
// character; a block's data follows the quiet after "L" at once.
TEST(Download, EachStepWaitsForTheQuietBeforeIt) {
  BoardRun board("tarvo11");
  const std::string rom = test::image_bytes(1000);
  board.put("rom.bin", rom);
  const std::string first = rom.substr(0, 512);
  RunResult r = board.run({"rom.bin@0x1008FE00"});
  ASSERT_EQ(r.status, 0);
  const board::BoardState& st = r.boards[1];
  // From the last byte the board began to send before `what` to the
  // moment the board had heard the first byte of it.
  auto quiet_before = [&](const std::string& what, size_t from = 0) {
    const size_t at = st.received.find(what, from);
    if (at == std::string::npos) return -1.0;
    const uint64_t heard = st.received_at_us[at];
    uint64_t last = 0;
    for (uint64_t t : st.sent_at_us)
      if (t < heard) last = t;
    return (heard - last) / 1000.0;
  };
  const size_t first_data = data_start(st, load_bytes(0x1008fe00, 512));
  ASSERT_NE(first_data, std::string::npos);
  struct {
    std::string what;
    double ms;
  } steps[] = {
      {"\ndev tty0 115200", 1021.0},  // the identification's reply was at 19200
      {"i \n", 1020.6},
      {erase_bytes(0x1008fe00), 1020.2},
      {load_bytes(0x1008fe00, 512), 5020.2},  // erasing may take its time
      {first.substr(0, 8), 1000.2},        // no pause before the data
      {erase_bytes(0x10090000), 1020.2},
      {load_bytes(0x10090000, 488), 5020.2},
      {"\ndev tty0 19200", 1020.2},
  };
  for (auto& step : steps)
    EXPECT_NEAR(quiet_before(step.what, step.ms == 1000.2 ? first_data : 0), step.ms, 1.0) << step.what;
}

TEST(Download, SlowlyLoadsEveryFileAtNineteenTwoHundredWithoutSpeedCommands) {
  BoardRun board("tarvo11");
  const std::string a = test::image_bytes(100, 1), b = test::image_bytes(200, 2), c = test::image_bytes(300, 3);
  board.put("a.bin", a);
  board.put("b.bin", b);
  board.put("c.bin", c);
  RunResult r = board.run({"-s", "-l", "a.bin", "b.bin@0x10030000", "c.bin,0x10040000"});

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.olog, wake_bytes(1) + erase_bytes(kTarvoLoad) + load_bytes(kTarvoLoad, 100) + a +
                        erase_bytes(0x10030000) + load_bytes(0x10030000, 200) + b + erase_bytes(0x10040000) +
                        load_bytes(0x10040000, 300) + c);
  EXPECT_EQ(r.olog.find("dev tty0"), std::string::npos);
  const board::BoardState& st = r.boards[1];
  EXPECT_EQ(test::board_speeds(st), (std::vector<int32_t>{19200}));
  EXPECT_EQ(test::flash_text(st, kTarvoLoad, 100), a);
  EXPECT_EQ(test::flash_text(st, 0x10030000, 200), b);
  EXPECT_EQ(test::flash_text(st, 0x10040000, 300), c);
}

// Without erasing, programming can only clear bits of the old image: the
// board reports the CRC of what its flash now holds, and the tool says so.
TEST(Download, NoEraseOverAnOldImageFailsItsCrc) {
  BoardRun board("tarvo11");
  const std::string rom = test::image_bytes(1000);
  board.put("rom.bin", rom);
  RunResult r = board.run({"-n", "-l", "rom.bin"});

  std::string burnt = rom;
  for (size_t i = 0; i < burnt.size(); ++i)
    burnt[i] = static_cast<char>(rom[i] & board::old_image_byte(kTarvoLoad - kTarvoBase + static_cast<uint32_t>(i)));
  ASSERT_NE(burnt, rom) << "the old image must differ for this to show anything";

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kDeviceLine + tarvo_description() + "Now downloading: rom.bin @ 0x10020000\n" +
                       "Error: CRC error. Expected " + hex(zlib_crc(rom)) + ", got " + hex(zlib_crc(burnt)) +
                       ".\n");
  EXPECT_EQ(r.err, "Downloading: 999    \r");
  EXPECT_EQ(r.olog, wake_bytes(1) + switch_bytes(115200) + load_bytes(kTarvoLoad, 1000) + rom + switch_bytes(19200));
  EXPECT_EQ(test::flash_text(r.boards[1], kTarvoLoad, 1000), burnt);
}

// -q says nothing about a good run; -v brings the messages back; -vv
// also echoes every command on standard error before it is sent.
TEST(Download, QuietAndVerboseDecideWhatIsSaid) {
  BoardRun board("tarvo11");
  const std::string rom = test::image_bytes(1500);
  board.put("rom.bin", rom);
  const std::string told = kDeviceLine + tarvo_description() + "Now downloading: rom.bin @ 0x10020000\n" +
                           "Erasing block @ 0x10020000\n" + ready_line(rom);
  const std::string progress = "Downloading: 1499    \rDownloading: 475    \r";
  auto echo = [](const std::string& command) {
    std::string shown;
    for (char c : command) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    return "Sending commands to target: \"" + shown + "\"\n";
  };
  const std::string echoed = echo("\n") + echo("\ndev tty0 115200 8N1\n") + echo("i \n") +
                             echo("\nE 0x10020000\n\n\n") + echo("\nL 0x10020000 1500\n") + progress + echo("") +
                             echo("\ndev tty0 19200 8N1\n") + echo("i \n");
  struct {
    std::vector<std::string> switches;
    std::string out, err;
  } cases[] = {
      {{}, told, progress},
      {{"-q"}, "", ""},
      {{"-q", "-v"}, told, progress},
      {{"-vv"}, told, echoed},
      {{"-q", "-vv"}, told, echoed},
  };
  for (auto& c : cases) {
    std::vector<std::string> args = c.switches;
    args.push_back("rom.bin");
    RunResult r = board.run(args);
    const std::string name = test::label(c.switches);
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.out, c.out) << name;
    EXPECT_EQ(r.err, c.err) << name;
    EXPECT_EQ(test::flash_text(r.boards[1], kTarvoLoad, rom.size()), rom) << name;
  }
}

// Under -i the terminal follows the download, with the board back at its
// command speed.
TEST(Download, TerminalAfterAGoodDownload) {
  BoardRun board("tarvo11");
  const std::string rom = test::image_bytes(100);
  board.put("rom.bin", rom);
  RunResult r = board.run({"-i", "-l", "rom.bin"}, {test::key_at(20000, "i\r"), test::key_at(23000, test::kAltX)});
  EXPECT_EQ(r.status, 0) << "the download decides, not the terminal";
  const std::string terminal = "\nHit ALT-X to exit!\ni\r\n" + board::describe_board(test::profile("tarvo11"), {});
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "Downloading: 99    \r");
  EXPECT_NE(r.err.find(terminal), std::string::npos) << r.err;
  EXPECT_EQ(r.olog.substr(r.olog.size() - 2), "i\r");
  EXPECT_EQ(r.ilog, r.boards[1].sent);
  EXPECT_EQ(line::speed_at(r.boards[1].speeds, 20000000), 19200);
  EXPECT_NEAR(r.end_us / 1e6, 23.0, 0.01);
}

// -y: the terminal before the run, at the speed the port already has, and
// the download after it on the port opened afresh.
TEST(Download, TerminalBeforeTheDownload) {
  BoardRun board("tarvo11");
  const std::string rom = test::image_bytes(100);
  board.put("rom.bin", rom);
  RunResult r = board.run({"-l", "-y", "rom.bin"}, {test::key_at(100, "i\r"), test::key_at(3000, test::kAltX)});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\nHit ALT-X to exit!\ni\r\n" + board::describe_board(test::profile("tarvo11"), {}) + "> " +
                       "Downloading: 99    \r");
  EXPECT_EQ(r.olog, "i\r" + wake_bytes(1) + switch_bytes(115200) + erase_bytes(kTarvoLoad) +
                        load_bytes(kTarvoLoad, 100) + rom + switch_bytes(19200));
  EXPECT_EQ(r.ilog, r.boards[1].sent);
  EXPECT_EQ(test::flash_text(r.boards[1], kTarvoLoad, 100), rom);
}

// Each port, with its own interrupt line, carries the same download and
// is shut at the end.
TEST(Download, OnEveryPort) {
  const std::string rom = test::image_bytes(300);
  struct {
    int unit;
    int irq_mask;
  } ports[] = {{1, 0x10}, {2, 0x08}, {3, 0x10}, {4, 0x08}};
  for (auto& p : ports) {
    BoardRun board("tarvo11", p.unit);
    board.put("rom.bin", rom);
    const std::string name = "com" + std::to_string(p.unit);
    RunResult r = board.run({"-d", name, "-q", "rom.bin"});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(test::flash_text(r.boards[p.unit], kTarvoLoad, rom.size()), rom) << name;
    EXPECT_EQ(r.ports[p.unit].ier, 0) << name;
    EXPECT_EQ(r.pic_mask & p.irq_mask, p.irq_mask) << name;
    EXPECT_TRUE(r.ports[p.unit].vector_is_bios) << name;
  }
}

// An empty file is one load of no bytes, and has nothing to erase for.
TEST(Download, EmptyFileIsAnEmptyLoadAndErasesNothing) {
  BoardRun board("tarvo11");
  board.put("empty.bin", "");
  RunResult r = board.run({"-l", "empty.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kDeviceLine + tarvo_description() + "Now downloading: empty.bin @ 0x10020000\n" +
                       "Block transfer ready. CRC is 0.\n");
  EXPECT_EQ(r.err, "") << "no byte, no progress";
  EXPECT_EQ(r.olog, wake_bytes(1) + switch_bytes(115200) + load_bytes(kTarvoLoad, 0) + switch_bytes(19200));
  EXPECT_TRUE(test::holds_old_image(r.boards[1], kTarvoBase, kTarvoEnd));
}

// Ctrl-Break while a block's data is going out: the port is shut before
// the program ends, and the logs keep what crossed up to then.
TEST(Download, CtrlBreakInTheMiddleOfABlock) {
  BoardRun board("tarvo11");
  const std::string rom = test::image_bytes(1000);
  board.put("rom.bin", rom);
  const std::string command = load_bytes(kTarvoLoad, 1000);

  // When the board heard data byte 500 in an undisturbed run.
  RunResult whole = board.run({"rom.bin"});
  const size_t from = data_start(whole.boards[1], command);
  ASSERT_NE(from, std::string::npos);
  const uint64_t mid_ms = whole.boards[1].received_at_us.at(from + 500) / 1000;

  RunResult r = board.run({"-l", "rom.bin"}, {test::break_at(mid_ms)});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kDeviceLine + tarvo_description() + "Now downloading: rom.bin @ 0x10020000\n" +
                       "Erasing block @ 0x10020000\n");
  EXPECT_EQ(r.err, "Downloading: 999    \r\nUser abort!\n");
  ASSERT_TRUE(r.ports.count(1));
  EXPECT_EQ(r.ports[1].ier, 0) << "receive interrupts off";
  EXPECT_EQ(r.ports[1].mcr & 0x08, 0) << "OUT2 off";
  EXPECT_EQ(r.pic_mask & 0x10, 0x10) << "IRQ 4 masked";
  EXPECT_TRUE(r.ports[1].vector_is_bios) << "vector restored";

  const board::BoardState& st = r.boards[1];
  const size_t got = st.received.size() - data_start(st, command);
  EXPECT_GT(got, 400u);
  EXPECT_LT(got, 600u) << "the break came in the middle of the block";
  const std::string up_to_data = wake_bytes(1) + switch_bytes(115200) + erase_bytes(kTarvoLoad) + command;
  EXPECT_EQ(r.olog.substr(0, up_to_data.size()), up_to_data);
  EXPECT_EQ(r.olog.substr(up_to_data.size()), rom.substr(0, r.olog.size() - up_to_data.size()))
      << "o.log was flushed on the way out";
  EXPECT_GE(r.olog.size(), st.received.size());
  EXPECT_EQ(r.ilog, st.sent.substr(0, r.ilog.size()));
  EXPECT_EQ(test::flash_text(st, kTarvoLoad, got), rom.substr(0, got));
}

}  // namespace
