// The note of a file's confirmed blocks: a file of its own beside the
// line's load-speed note, under the same care, and only a whole note of
// the line's own, in range, is read.
#include "platform/host/block_notes.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace pc {
namespace {

constexpr char kLine[] = "rfc2217://ser2net.lab:3001";
const std::string kSha(64, 'a');

LoadedBlocks blocks() { return {kSha, 0x10020000, 150000, "tarvo11", 32768, true, 65536}; }

class BlockNotes : public ::testing::Test {
 protected:
  void SetUp() override { mkdir(runtime_.c_str(), 0700); }
  NotesPlace place() const { return {runtime_, dir_ / "no-tmp"}; }
  std::string file() const { return runtime_ + "/vantrel/" + note_file_name(kLine) + "@blocks"; }
  void put(const std::string& text) const { std::ofstream(file(), std::ios::binary | std::ios::trunc) << text; }
  bool read(LoadedBlocks* b) const { return read_blocks_note(place(), kLine, b); }

  test::TempDir dir_{"block-notes"};
  const std::string runtime_ = dir_ / "run";
};

TEST_F(BlockNotes, AFileBesideTheLoadSpeedNoteThatReadsBackWhole) {
  std::string why;
  ASSERT_TRUE(write_speed_note(place(), kLine, {115200, 19200}, &why)) << why;
  ASSERT_TRUE(write_blocks_note(place(), kLine, blocks(), &why)) << why;
  std::ifstream f(file(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}),
            std::string("line ") + kLine + "\nfile " + kSha +
                "\naddress 0x10020000\nsize 150000\ntarget tarvo11\nblock 32768\nerase yes\nconfirmed 65536\n");
  struct stat st{};
  ASSERT_EQ(lstat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  LoadedBlocks b;
  ASSERT_TRUE(read(&b));
  EXPECT_TRUE(same_load(b, blocks()));
  EXPECT_EQ(b.confirmed, 65536);
  LoadedBlocks no_erase = blocks();
  no_erase.erased = false;
  no_erase.address = 0xfffff000;
  ASSERT_TRUE(write_blocks_note(place(), kLine, no_erase, &why)) << why;
  ASSERT_TRUE(read(&b));
  EXPECT_FALSE(b.erased);
  EXPECT_EQ(b.address, 0xfffff000u);
  EXPECT_FALSE(read_blocks_note(place(), "rfc2217://ser2net.lab:3002", &b)) << "another line's";

  // Each goes on its own: the load-speed note stays, and the other way round.
  remove_blocks_note(place(), kLine);
  EXPECT_FALSE(read(&b));
  SpeedNote speed;
  EXPECT_TRUE(read_speed_note(place(), kLine, &speed));
  ASSERT_TRUE(write_blocks_note(place(), kLine, blocks(), &why)) << why;
  remove_speed_note(place(), kLine);
  EXPECT_TRUE(read(&b));
  EXPECT_FALSE(read_speed_note(place(), kLine, &speed));
}

TEST_F(BlockNotes, OnlyAWholeNoteOfTheLinesOwnInRangeIsRead) {
  std::string why;
  ASSERT_TRUE(write_blocks_note(place(), kLine, blocks(), &why)) << why;
  const std::string good = blocks_note_text(kLine, blocks());
  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const std::string bad[] = {
      "",
      good.substr(0, good.size() - 1),
      good + "more\n",
      with("line rfc2217://ser2net.lab:3001", "line rfc2217://ser2net.lab:3002"),
      with(kSha, kSha.substr(1)),
      with(kSha, std::string(64, 'A')),
      with("0x10020000", "10020000"),
      with("0x10020000", "0x100200000"),
      with("0x10020000", "0x1002000g"),
      with("size 150000", "size 0"),
      with("size 150000", "size -150000"),
      with("size 150000", "size 99999999999"),
      with("target tarvo11", "target "),
      with("block 32768", "block 32K"),
      with("erase yes", "erase 1"),
      with("confirmed 65536", "confirmed 0"),
      with("confirmed 65536", "confirmed 150000"),  // the whole file: nothing would be left to load
      with("confirmed 65536", "confirmed 065536"),
      with("\nsize 150000\ntarget tarvo11", "\ntarget tarvo11\nsize 150000"),
  };
  LoadedBlocks b;
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    put(text);
    EXPECT_FALSE(read(&b));
  }
  put(good);
  EXPECT_TRUE(read(&b)) << "the table's texts differ from a good note only where they say";

  // A link in its place, even to a good note, is not followed.
  const std::string planted = dir_ / "planted";
  std::ofstream(planted, std::ios::binary) << good;
  std::filesystem::remove(file());
  ASSERT_EQ(symlink(planted.c_str(), file().c_str()), 0);
  EXPECT_FALSE(read(&b));

  // A name that would break the note into more lines is not written.
  LoadedBlocks odd = blocks();
  odd.target = "tarvo11\nconfirmed 1";
  EXPECT_FALSE(write_blocks_note(place(), kLine, odd, &why));
  EXPECT_EQ(why, "a name with a line break in it");
}

}  // namespace
}  // namespace pc
