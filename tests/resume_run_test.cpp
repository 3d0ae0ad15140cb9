// A burn broken off in its third block, then run again with
// VANTREL_RESUME=1: the blocks the board confirmed are neither erased nor
// loaded again, the rest are, and the flash ends up holding the file. The
// runs share a runtime folder, as one user's do, and the board's flash
// carries from one run to the next (flash=, image=), as a real board's.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/block_notes.h"
#include "tests/support/board_run.h"
#include "tests/support/temp_dir.h"

namespace {

using test::RunResult;

constexpr uint32_t kLoadAt = 0x10020000;  // tarvo11's load address
constexpr uint32_t kBlock = 0x8000;       // and its block size
constexpr char kLine[] = "sim://tarvo11";
// Five blocks, the last of them short.
const std::string kFile = test::image_bytes(4 * kBlock + 18928);
// Into the third block's data: the first two are confirmed.
constexpr uint32_t kInThirdBlock = 2 * kBlock + 5000;

class Runs {
 public:
  Runs() : runtime_(dir_ / "run") {
    mkdir(runtime_.c_str(), 0700);
    mkdir((dir_ / "work").c_str(), 0755);
    put("five.bin", kFile);
  }
  void put(const std::string& name, const std::string& bytes) const { dir_.put("work/" + name, bytes); }

  // `board` as sim:// names it without the scheme; the flash starts as the
  // last run left it, unless `fresh`.
  RunResult run(const std::string& knobs, std::vector<std::string> args, bool resume = true,
                std::vector<pc::KeyEvent> keys = {}, bool fresh = false) {
    const std::string image = dir_ / ("flash" + std::to_string(runs_) + ".img");
    std::string board = std::string("tarvo11?time=virtual&notes&image=") + image;
    if (runs_ > 0 && !fresh) board += "&flash=" + (dir_ / ("flash" + std::to_string(runs_ - 1) + ".img"));
    if (!knobs.empty()) board += "&" + knobs;
    ++runs_;
    test::RunSetup s;
    s.dir = dir_ / "work";
    s.boards[1] = board;
    s.args = std::move(args);
    s.keys = std::move(keys);
    s.env = {{"XDG_RUNTIME_DIR", runtime_}};
    if (resume) s.env.push_back({"VANTREL_RESUME", "1"});
    s.env.insert(s.env.end(), env_.begin(), env_.end());
    return test::run_main(s);
  }

  // Each run from now on has `variable` set to `value`.
  void set_env(const std::string& variable, const std::string& value) { env_.push_back({variable, value}); }
  std::string work(const std::string& name) const { return dir_ / ("work/" + name); }

  pc::NotesPlace place() const { return {runtime_, dir_ / "no-tmp"}; }
  std::string note_path(const std::string& line = kLine) const {
    return runtime_ + "/vantrel/" + pc::line_note_file(line, "blocks");
  }
  // How far the line's note says the file got; 0 when there is none.
  int32_t confirmed() const {
    LoadedBlocks b;
    return pc::read_blocks_note(place(), kLine, &b) ? b.confirmed : 0;
  }
  bool note_file_there() const { return std::filesystem::exists(note_path()); }

 private:
  test::TempDir dir_{"resume"};
  std::string runtime_;
  int runs_ = 0;
  std::vector<std::pair<std::string, std::string>> env_;
};

// kFile with one bit of its second block changed.
std::string other_file() {
  std::string f = kFile;
  f[kBlock + 100] ^= 1;
  return f;
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}
int erases(const RunResult& r) { return count_of(r.boards.at(1).received, "\nE 0x"); }
int loads(const RunResult& r) { return count_of(r.boards.at(1).received, "\nL 0x"); }

std::string skipped(uint32_t address) { return "Block @ " + test::hex(address) + " was loaded before: skipped\n"; }

// When, in the run `whole`, the board had `bytes` of the block loaded at
// `address`.
uint64_t in_block_ms(const RunResult& whole, uint32_t address, size_t bytes) {
  const board::BoardState& heard = whole.boards.at(1);
  const std::string command = "\nL " + test::hex(address) + " ";
  const size_t at = heard.received.find(command);
  EXPECT_NE(at, std::string::npos);
  return at == std::string::npos ? 0 : heard.received_at_us.at(at + command.size() + 8 + bytes) / 1000;
}

TEST(ResumeRun, ABurnBrokenOffInItsThirdBlockGoesOnFromThere) {
  // The time of Ctrl-C in the third block, from a whole run.
  uint64_t ctrl_c_ms = 0;
  {
    Runs whole;
    RunResult r = whole.run("", {"five.bin"}, false);
    ASSERT_EQ(r.status, 0) << r.err;
    ctrl_c_ms = in_block_ms(r, kLoadAt + 2 * kBlock, 5000);
  }
  struct Way {
    const char* what;
    std::string knob;
    std::vector<pc::KeyEvent> keys;
  };
  const Way ways[] = {
      {"the line goes", "unplug-after=" + std::to_string(kInThirdBlock), {}},
      {"Ctrl-C", "", {test::break_at(ctrl_c_ms)}},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    Runs runs;
    RunResult broken = runs.run(way.knob, {"five.bin"}, true, way.keys);
    ASSERT_EQ(broken.status, 1) << broken.out;
    ASSERT_EQ(count_of(broken.out, "Block transfer ready"), 2) << broken.out;
    EXPECT_EQ(runs.confirmed(), static_cast<int32_t>(2 * kBlock)) << "the two blocks the board confirmed";
    struct stat st{};
    ASSERT_EQ(lstat(runs.note_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    RunResult resumed = runs.run("", {"five.bin"});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.out.find("Now downloading: five.bin @ 0x10020000\n" + skipped(kLoadAt) +
                               skipped(kLoadAt + kBlock) + "Erasing block @ 0x10030000\n"),
              std::string::npos)
        << resumed.out;
    EXPECT_EQ(erases(resumed), 3) << "fewer erases than the file's 5 blocks";
    EXPECT_EQ(loads(resumed), 3);
    const std::string& heard = resumed.boards.at(1).received;
    for (uint32_t block : {kLoadAt, kLoadAt + kBlock}) {
      EXPECT_EQ(heard.find("\nE " + test::hex(block)), std::string::npos) << test::hex(block) << " erased";
      EXPECT_EQ(heard.find("\nL " + test::hex(block)), std::string::npos) << test::hex(block) << " loaded";
    }
    EXPECT_EQ(test::flash_mismatch(resumed.boards.at(1), kLoadAt, kFile), "") << "the whole file, byte for byte";
    EXPECT_FALSE(runs.note_file_there()) << "a file loaded whole leaves no note";
  }
}

// The note speaks of one load: another file, address, line or target
// finds nothing to skip, loads every block, and leaves no stale note.
// The events of the resumed run: a resume for each block skipped, a block
// for each one loaded, and a good end.
TEST(ResumeRun, TheEventsTellTheBlocksSkippedAndLoaded) {
  Runs runs;
  RunResult broken = runs.run("unplug-after=" + std::to_string(kInThirdBlock), {"five.bin"});
  ASSERT_EQ(broken.status, 1) << broken.out << broken.err;
  runs.set_env("VANTREL_EVENTS", runs.work("events"));
  RunResult resumed = runs.run("", {"five.bin"});
  ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
  std::ifstream in(runs.work("events"));
  std::vector<uint32_t> skipped, loaded;
  std::string line;
  nlohmann::json end;
  while (std::getline(in, line)) {
    const nlohmann::json e = nlohmann::json::parse(line);
    if (e["event"] == "resume") {
      skipped.push_back(e["address"].get<uint32_t>());
      EXPECT_EQ(e["length"], kBlock) << e;
    }
    if (e["event"] == "block") loaded.push_back(e["address"].get<uint32_t>());
    if (e["event"] == "end") end = e;
  }
  EXPECT_EQ(skipped, (std::vector<uint32_t>{kLoadAt, kLoadAt + kBlock}));
  EXPECT_EQ(loaded, (std::vector<uint32_t>{kLoadAt + 2 * kBlock, kLoadAt + 3 * kBlock, kLoadAt + 4 * kBlock}));
  EXPECT_EQ(end["status"], 0) << end;
}

TEST(ResumeRun, AnythingThatDoesNotMatchLoadsEverything) {
  struct Case {
    const char* what;
    void (*change)(Runs& runs);  // between the broken run and the next
    std::vector<std::string> args;
    uint32_t address;
    std::string file;
  };
  const Case cases[] = {
      {"another file", [](Runs& r) { r.put("five.bin", other_file()); }, {"five.bin"}, kLoadAt, other_file()},
      {"another address", [](Runs&) {}, {"five.bin@0x10028000"}, kLoadAt + kBlock, kFile},
      {"another line's note",
       [](Runs& r) {
         LoadedBlocks b;
         ASSERT_TRUE(pc::read_blocks_note(r.place(), kLine, &b));
         std::string why;
         ASSERT_TRUE(pc::write_blocks_note(r.place(), "rfc2217://farm:3001", b, &why)) << why;
         pc::remove_blocks_note(r.place(), kLine);
       },
       {"five.bin"}, kLoadAt, kFile},
      {"another target's block size",
       [](Runs& r) {
         LoadedBlocks b;
         ASSERT_TRUE(pc::read_blocks_note(r.place(), kLine, &b));
         b.block_size = 16384;
         std::string why;
         ASSERT_TRUE(pc::write_blocks_note(r.place(), kLine, b, &why)) << why;
       },
       {"five.bin"}, kLoadAt, kFile},
      {"no note", [](Runs& r) { pc::remove_blocks_note(r.place(), kLine); }, {"five.bin"}, kLoadAt, kFile},
      {"a note cut short",
       [](Runs& r) {
         LoadedBlocks b;
         ASSERT_TRUE(pc::read_blocks_note(r.place(), kLine, &b));
         const std::string text = pc::blocks_note_text(kLine, b);
         write_text(r.note_path(), text.substr(0, text.size() - 1));
       },
       {"five.bin"}, kLoadAt, kFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Runs runs;
    RunResult broken = runs.run("unplug-after=" + std::to_string(kInThirdBlock), {"five.bin"});
    ASSERT_EQ(broken.status, 1);
    ASSERT_EQ(runs.confirmed(), static_cast<int32_t>(2 * kBlock));
    c.change(runs);
    RunResult next = runs.run("", c.args);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out.find("was loaded before"), std::string::npos) << next.out;
    EXPECT_EQ(erases(next), 5);
    EXPECT_EQ(loads(next), 5);
    EXPECT_EQ(test::flash_mismatch(next.boards.at(1), c.address, c.file), "");
    EXPECT_FALSE(runs.note_file_there());
  }
}

// Several files in one run, two of them in one block. The note is read
// once, before the run's first erase, so that a file loaded before the
// noted one does not lose it; a block this run has erased for another file
// is loaded, never skipped; and a skipped block counts as erased by this
// run, so that the other file in it does not erase it.
TEST(ResumeRun, FilesThatShareABlockKeepEachOthersBytes) {
  const uint32_t b_at = kLoadAt + 40000;  // a.bin's last block is b.bin's first
  const std::string a = test::image_bytes(40000, 2);
  const std::string b = test::image_bytes(100000, 3);
  const std::string b_arg = "b.bin@" + test::hex(b_at);
  const uint32_t b_block2 = kLoadAt + 2 * kBlock;  // b.bin's second block
  // b.bin's first block takes 25536 bytes, its second 32768.
  const std::string unplug = "unplug-after=" + std::to_string(25536 + 32768 + 5000);
  struct Case {
    const char* what;
    std::vector<std::string> broken, next;
    std::vector<uint32_t> skipped;
    int erases;  // of the next run; a whole one makes 5
  };
  const Case cases[] = {
      {"the noted file first", {b_arg, "a.bin"}, {b_arg, "a.bin"}, {b_at, b_block2}, 3},
      {"another file before it", {b_arg}, {"a.bin", b_arg}, {b_block2}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Runs runs;
    runs.put("a.bin", a);
    runs.put("b.bin", b);
    RunResult broken = runs.run(unplug, c.broken);
    ASSERT_EQ(broken.status, 1) << broken.out;
    ASSERT_EQ(runs.confirmed(), 25536 + 32768);
    RunResult next = runs.run("", c.next);
    EXPECT_EQ(next.status, 0) << next.err;
    std::string said;
    for (uint32_t at : c.skipped) said += skipped(at);
    std::string out_skips;
    for (size_t at = next.out.find("Block @"); at != std::string::npos; at = next.out.find("Block @", at + 1))
      out_skips += next.out.substr(at, next.out.find('\n', at) + 1 - at);
    EXPECT_EQ(out_skips, said);
    EXPECT_EQ(erases(next), c.erases);
    EXPECT_EQ(test::flash_mismatch(next.boards.at(1), kLoadAt, a), "") << "a.bin";
    EXPECT_EQ(test::flash_mismatch(next.boards.at(1), b_at, b), "") << "b.bin";
    EXPECT_FALSE(runs.note_file_there());
  }
}

// A run that completes leaves nothing behind; without the variable no note
// is read or written, and a run says and sends exactly what it did before.
TEST(ResumeRun, OnlyTheVariableReadsOrWritesANote) {
  Runs runs;
  RunResult whole = runs.run("", {"five.bin"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(erases(whole), 5);
  EXPECT_FALSE(runs.note_file_there());

  RunResult unasked = runs.run("unplug-after=" + std::to_string(kInThirdBlock), {"five.bin"}, false);
  ASSERT_EQ(unasked.status, 1);
  EXPECT_FALSE(runs.note_file_there()) << "a broken run without the variable notes nothing";

  RunResult broken = runs.run("unplug-after=" + std::to_string(kInThirdBlock), {"five.bin"});
  ASSERT_EQ(broken.status, 1);
  ASSERT_TRUE(runs.note_file_there());
  const std::string note = test::read_file(runs.note_path());
  RunResult plain = runs.run("", {"five.bin"}, false, {}, true);
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(test::read_file(runs.note_path()), note) << "left as it was";
  pc::remove_blocks_note(runs.place(), kLine);
  RunResult none = runs.run("", {"five.bin"}, false, {}, true);
  EXPECT_EQ(plain.out, none.out);
  EXPECT_EQ(plain.err, none.err);
  EXPECT_EQ(plain.boards.at(1).received, none.boards.at(1).received);
  EXPECT_EQ(plain.end_us, none.end_us);
  EXPECT_EQ(erases(plain), 5);
}

}  // namespace

namespace {

// A line whose name does not last keeps no notes: asked to resume there,
// the tool says so once, and otherwise burns as ever.
TEST(ResumeRun, ALineThatKeepsNoNotesSaysThereIsNothingToResume) {
  test::TempDir dir("resume-none");
  dir.put("five.bin", kFile);
  for (bool resume : {true, false}) {
    SCOPED_TRACE(resume ? "VANTREL_RESUME=1" : "without it");
    test::RunSetup s;
    s.dir = dir.path();
    s.boards[1] = "tarvo11?time=virtual";
    s.args = {"five.bin"};
    s.env = {{"XDG_RUNTIME_DIR", dir / "run"}};
    if (resume) s.env.push_back({"VANTREL_RESUME", "1"});
    RunResult r = test::run_main(s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.err, "vantrel: sim://tarvo11 keeps no notes from one run to the next: nothing to resume\n"),
              resume ? 1 : 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "run")) << "nothing written";
  }
}

}  // namespace
