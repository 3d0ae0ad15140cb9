// A board that a run left at its load speed (Ctrl-C or an error between
// the switch there and the switch back) is brought back by the next run:
// the host notes the line and the speed, the next run sends the switch
// back at that speed once when 19200 gets no answer, and a board that
// answers at 19200 sees exactly what it always did.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/speed_notes.h"
#include "tests/support/board_run.h"
#include "tests/support/no_target_text.h"
#include "tests/support/temp_dir.h"

namespace {

using test::RunResult;
using test::RunSetup;
using test::switch_bytes;
using test::wake_bytes;

constexpr uint32_t kLoadAt = 0x10020000;  // tarvo11's load address

// The runs of one test: a folder for their files and one runtime folder
// that they share, as the runs of one user do.
class Runs {
 public:
  Runs() : runtime_(dir_ / "run") {
    mkdir(runtime_.c_str(), 0700);
    mkdir((dir_ / "work").c_str(), 0755);
    dir_.put("work/rom.bin", rom());
    dir_.put("work/big.bin", test::image_bytes(40000));  // two blocks
  }

  RunResult run(const std::string& board, std::vector<std::string> args, std::vector<pc::KeyEvent> keys = {}) {
    RunSetup s;
    s.dir = dir_ / "work";
    s.boards[1] = board;
    s.args = std::move(args);
    s.keys = std::move(keys);
    s.env = {{"XDG_RUNTIME_DIR", runtime_}};
    return test::run_main(s);
  }
  static std::string rom() { return test::image_bytes(3000); }

  pc::NotesPlace place() const { return {runtime_, dir_ / "no-tmp"}; }
  std::string notes() const { return runtime_ + "/vantrel"; }
  std::string note_path() const { return notes() + "/" + pc::note_file_name("sim://tarvo11"); }
  bool noted(pc::SpeedNote* note = nullptr) const {
    pc::SpeedNote n;
    bool there = pc::read_speed_note(place(), "sim://tarvo11", &n);
    if (note) *note = n;
    return there;
  }

 private:
  test::TempDir dir_{"left"};
  std::string runtime_;
};

// When, in the whole run `whole`, the board took its load speed.
uint64_t load_speed_taken_ms(const RunResult& whole) {
  EXPECT_EQ(whole.status, 0) << whole.err;
  const auto& speeds = whole.boards.at(1).speeds;
  EXPECT_GE(speeds.size(), 2u);
  return speeds.size() < 2 ? 0 : speeds[1].from_us / 1000;
}

TEST(LeftSpeedRun, ABoardLeftAtItsLoadSpeedIsAskedBackAndLoaded) {
  Runs runs;
  RunResult whole = runs.run("tarvo11?notes", {"rom.bin"});
  const uint64_t at_load_ms = load_speed_taken_ms(whole);
  EXPECT_FALSE(runs.noted()) << "a run that switched back leaves nothing";

  RunResult broken = runs.run("tarvo11?notes", {"rom.bin"}, {test::break_at(at_load_ms + 1500)});
  ASSERT_EQ(broken.status, 1);
  ASSERT_EQ(test::board_speeds(broken.boards[1]), (std::vector<int32_t>{19200, 115200})) << "left at its load speed";
  pc::SpeedNote note;
  ASSERT_TRUE(runs.noted(&note));
  EXPECT_EQ(note.load_baud, 115200);
  EXPECT_EQ(note.command_baud, 19200);
  EXPECT_EQ(note.block_bytes, 0) << "broken off before the load command";
  struct stat st{};
  ASSERT_EQ(lstat(runs.note_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
  ASSERT_EQ(lstat(runs.notes().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // The next run meets the board where the last one left it.
  RunResult next = runs.run("tarvo11?notes&left-at=115200", {"-l", "rom.bin"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err, whole.err) << "nothing more to say than a run that found it at once";
  const std::string back = "\ndev tty0 19200 8N1\ni \n";
  EXPECT_EQ(next.olog.substr(0, wake_bytes(3).size() + back.size()), wake_bytes(2) + back + wake_bytes(1))
      << "two attempts at 19200, the switch back, then identification as usual";
  EXPECT_EQ(test::board_speeds(next.boards[1]), (std::vector<int32_t>{115200, 19200, 115200, 19200}));
  EXPECT_EQ(test::flash_text(next.boards[1], kLoadAt, Runs::rom().size()), Runs::rom());
  EXPECT_FALSE(runs.noted()) << "the note goes once the board is found";

  // Without the note the same board is never found.
  RunResult unnoted = runs.run("tarvo11?notes&left-at=115200", {"-l", "rom.bin"});
  EXPECT_EQ(unnoted.status, 1);
  EXPECT_EQ(unnoted.olog, wake_bytes(55));
}

// Ctrl-C while a block's data goes out leaves the board taking the rest of
// the block: the switch back alone would be heard as data. The note says
// how long the block is; the next run gives the board 0xFF, which programs
// nothing, until it says its CRC, and then the switch back.
TEST(LeftSpeedRun, ABoardLeftInTheMiddleOfABlockGetsItsRestThenTheSwitchBack) {
  Runs runs;
  const std::string command = "\nL 0x10020000 3000\n";
  RunResult whole = runs.run("tarvo11?notes", {"rom.bin"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const board::BoardState& heard = whole.boards.at(1);
  const size_t data = heard.received.find(command);
  ASSERT_NE(data, std::string::npos);
  const uint64_t mid_ms = heard.received_at_us.at(data + command.size() + 1500) / 1000;

  RunResult broken = runs.run("tarvo11?notes", {"rom.bin"}, {test::break_at(mid_ms)});
  ASSERT_EQ(broken.status, 1);
  pc::SpeedNote note;
  ASSERT_TRUE(runs.noted(&note));
  EXPECT_EQ(note.load_baud, 115200);
  EXPECT_EQ(note.block_bytes, 3000) << "the block's length: the most it can still take";

  // The board as that run left it: half a block to go, at 115200. It
  // takes the two attempts at 19200 as 16 garbled bytes of data.
  const std::string board = "tarvo11?notes&left-at=115200&left-in-load=1500";
  const size_t owed = 1500 - 2 * wake_bytes(1).size();
  RunResult next = runs.run(board, {"-l", "rom.bin"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err, whole.err);
  const std::string head = wake_bytes(2);
  const size_t filled = next.olog.find_first_not_of('\xff', head.size()) - head.size();
  EXPECT_GE(filled, owed);
  EXPECT_LT(filled, owed + 64) << "the filling ends at the first look after the board's CRC";
  const std::string back = "\ndev tty0 19200 8N1\ni \n";
  EXPECT_EQ(next.olog.substr(0, head.size() + filled + back.size() + wake_bytes(1).size()),
            head + std::string(filled, '\xff') + back + wake_bytes(1));
  EXPECT_EQ(test::flash_text(next.boards[1], kLoadAt, Runs::rom().size()), Runs::rom());
  EXPECT_FALSE(runs.noted());

  // A note of the speed alone brings this board back no more than none.
  std::string why;
  ASSERT_TRUE(pc::write_speed_note(runs.place(), "sim://tarvo11", {115200, 19200}, &why)) << why;
  RunResult unfilled = runs.run(board, {"-l", "rom.bin"});
  EXPECT_EQ(unfilled.status, 1);
  // A board taking data echoes nothing: only the first character of each
  // command goes.
  EXPECT_EQ(unfilled.olog, wake_bytes(2) + "\n" + "i" + wake_bytes(53));
}

// Ctrl-C between two blocks, once the first has had its last byte: the
// board is back at its prompt, the note says no block is under way, and
// the next run gives it no filler, only the switch back.
TEST(LeftSpeedRun, ABoardLeftBetweenBlocksGetsTheSwitchBackAlone) {
  Runs runs;
  RunResult whole = runs.run("tarvo11?notes", {"big.bin"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const board::BoardState& heard = whole.boards.at(1);
  const size_t second_erase = heard.received.find("\nE 0x10028000\n");
  ASSERT_NE(second_erase, std::string::npos);
  const uint64_t between_ms = heard.received_at_us.at(second_erase) / 1000;

  RunResult broken = runs.run("tarvo11?notes", {"big.bin"}, {test::break_at(between_ms)});
  ASSERT_EQ(broken.status, 1);
  pc::SpeedNote note;
  ASSERT_TRUE(runs.noted(&note));
  EXPECT_EQ(note.load_baud, 115200);
  EXPECT_EQ(note.block_bytes, 0) << "the first block's bytes were all out";

  RunResult next = runs.run("tarvo11?notes&left-at=115200", {"-l", "rom.bin"});
  EXPECT_EQ(next.status, 0) << next.err;
  const std::string back = "\ndev tty0 19200 8N1\ni \n";
  EXPECT_EQ(next.olog.substr(0, wake_bytes(3).size() + back.size()), wake_bytes(2) + back + wake_bytes(1))
      << "no filler before the switch back";
  EXPECT_EQ(test::flash_text(next.boards[1], kLoadAt, Runs::rom().size()), Runs::rom());
}

// A block whose end the board reaches inside the last part of the filler,
// short of 64 bytes: the look after that last part finds its CRC, and
// the switch back goes once the board has said it, at its prompt again.
TEST(LeftSpeedRun, TheSwitchBackWaitsForTheCrcAfterTheLastPartOfTheFiller) {
  Runs runs;
  // The two attempts at 19200 go into the block as 16 garbled bytes; the
  // filler brings the board to its end at its 84th byte, of 100.
  std::string why;
  ASSERT_TRUE(pc::write_speed_note(runs.place(), "sim://tarvo11", {115200, 19200, 100}, &why)) << why;
  RunResult r = runs.run("tarvo11?notes&left-at=115200&left-in-load=100", {"-l", "rom.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string head = wake_bytes(2) + std::string(100, '\xff');
  const std::string back = "\ndev tty0 19200 8N1\ni \n";
  ASSERT_EQ(r.olog.substr(0, head.size() + back.size()), head + back);
  const board::BoardState& b = r.boards.at(1);
  const size_t crc = b.sent.find("CRC: ");
  ASSERT_NE(crc, std::string::npos);
  const size_t prompt = b.sent.find("> ", crc);
  ASSERT_NE(prompt, std::string::npos);
  const size_t switch_back = b.received.find("\ndev tty0 19200");
  ASSERT_NE(switch_back, std::string::npos);
  EXPECT_GT(b.received_at_us[switch_back], b.sent_at_us[prompt + 1]) << "the switch back after the CRC's prompt";
}

TEST(LeftSpeedRun, NoTargetSaysWhereTheBoardWasLeft) {
  Runs runs;
  std::string why;
  ASSERT_TRUE(pc::write_speed_note(runs.place(), "sim://tarvo11", {115200, 19200}, &why)) << why;
  RunResult r = runs.run("tarvo11?notes&silent", {"-l", "rom.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, test::kNoTargetText + test::which_line_point("com1", "sim://tarvo11", 115200));
  // A silent board takes only the first character of each command.
  EXPECT_EQ(r.olog, wake_bytes(2) + "\n" + "i" + wake_bytes(53)) << "one switch back, no more";
  EXPECT_TRUE(runs.noted()) << "the board was never found: the note stays";
}

// A note changes nothing for a board that answers at 19200: the bytes
// are the same to the last one, and the note goes, with files to load or
// without.
TEST(LeftSpeedRun, ABoardThatAnswersSeesNothingNew) {
  Runs runs;
  const std::vector<std::string> loads = {"-l", "rom.bin"}, identifies = {"-l"};
  for (const char* board : {"tarvo11?notes", "tarvo11?notes&wake-after=1"}) {
    for (const auto& args : {loads, identifies}) {
      SCOPED_TRACE(std::string(board) + " " + test::label(args));
      RunResult plain = runs.run(board, args);
      std::string why;
      ASSERT_TRUE(pc::write_speed_note(runs.place(), "sim://tarvo11", {115200, 19200}, &why)) << why;
      RunResult noted = runs.run(board, args);
      EXPECT_EQ(noted.status, plain.status);
      EXPECT_EQ(noted.olog, plain.olog);
      EXPECT_EQ(noted.out, plain.out);
      EXPECT_EQ(noted.err, plain.err);
      EXPECT_FALSE(runs.noted());
    }
  }
}

// Which runs leave a note behind: only one that ended between the switch
// to a load speed other than 19200 and the switch back, on a line that
// keeps notes.
TEST(LeftSpeedRun, OnlyARunEndedAtTheLoadSpeedLeavesANote) {
  struct Case {
    const char* what;
    const char* board;
    std::vector<std::string> args;
    bool broken;  // Ctrl-C once the board is at its load speed, or would be
    bool noted;
  };
  const Case cases[] = {
      {"the load fails and so does the switch back", "tarvo11?notes&die-after=100", {"rom.bin"}, false, true},
      {"broken off under -s", "tarvo11?notes", {"-s", "rom.bin"}, true, false},
      {"a line that keeps no notes", "tarvo11", {"rom.bin"}, true, false},
      {"a board that loads at 19200", "pewit16?notes", {"rom.bin@0x00010000"}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Runs runs;
    std::vector<pc::KeyEvent> keys;
    if (c.broken) keys.push_back(test::break_at(6000));
    RunResult r = runs.run(c.board, c.args, keys);
    EXPECT_EQ(r.status, 1);
    pc::SpeedNote note;
    const std::string line = std::string("sim://") + (c.board[0] == 'p' ? "pewit16" : "tarvo11");
    EXPECT_EQ(pc::read_speed_note(runs.place(), line, &note), c.noted);
    if (!c.noted) {
      EXPECT_FALSE(std::filesystem::exists(runs.notes())) << "not even its folder is made";
    }
  }
}

}  // namespace
