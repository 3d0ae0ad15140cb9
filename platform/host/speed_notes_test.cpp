// The notes the host keeps between runs, in folders of the test's own
// standing in for the runtime folder and /tmp: where they go, that what
// another user could have put in the way is never followed or trusted,
// and that only a whole note of the line's own is read.
#include "platform/host/speed_notes.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace pc {
namespace {

constexpr char kLine[] = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0";

std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

mode_t mode_of(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class SpeedNotes : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(runtime_.c_str(), 0700);
    mkdir(tmp_.c_str(), 0777);
    chmod(tmp_.c_str(), 01777);  // as /tmp is: everyone's
  }

  NotesPlace in_runtime() const { return {runtime_, tmp_}; }
  NotesPlace in_tmp() const { return {"", tmp_}; }
  std::string tmp_folder() const { return tmp_ + "/vantrel-" + std::to_string(geteuid()); }

  bool write(const NotesPlace& place, int32_t load = 115200, std::string* why = nullptr) {
    std::string ignored;
    return write_speed_note(place, kLine, {load, 19200}, why ? why : &ignored);
  }
  int32_t read_load(const NotesPlace& place, const std::string& line = kLine) {
    SpeedNote n;
    return read_speed_note(place, line, &n) ? n.load_baud : 0;
  }

  test::TempDir dir_{"notes"};
  const std::string root_ = dir_.path();
  const std::string runtime_ = dir_ / "run";
  const std::string tmp_ = dir_ / "tmp";
};

TEST_F(SpeedNotes, OneSmallPrivateFileALineInTheRuntimeFolder) {
  EXPECT_EQ(read_load(in_runtime()), 0);
  ASSERT_TRUE(write(in_runtime()));
  const std::string file = runtime_ + "/vantrel/" + note_file_name(kLine);
  EXPECT_EQ(note_file_name(kLine), "%2Fdev%2Fserial%2Fby-id%2Fusb-FTDI_FT232R_USB_UART_A10K1234-if00-port0");
  EXPECT_EQ(read_text(file), std::string("line ") + kLine + "\nload 115200\ncommand 19200\n");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(runtime_ + "/vantrel"), 0700u);
  EXPECT_EQ(read_load(in_runtime()), 115200);
  EXPECT_EQ(read_load(in_runtime(), "socket://127.0.0.1:2000"), 0) << "another line's";

  ASSERT_TRUE(write(in_runtime(), 57600));
  EXPECT_EQ(read_load(in_runtime()), 57600) << "in place of the one before";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(runtime_ + "/vantrel"), {}), 1)
      << "nothing left beside it";
  remove_speed_note(in_runtime(), kLine);
  EXPECT_EQ(read_load(in_runtime()), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(tmp_folder())) << "the runtime folder was there: /tmp untouched";
}

TEST_F(SpeedNotes, WithoutAUsableRuntimeFolderTheyGoInAFolderOfTheUsersOwnBelowTmp) {
  for (const std::string& runtime : {std::string(), std::string("run"), root_ + "/missing", root_ + "/tmp/../run/x"}) {
    SCOPED_TRACE("runtime folder \"" + runtime + "\"");
    const NotesPlace place{runtime, tmp_};
    ASSERT_TRUE(write(place));
    EXPECT_EQ(mode_of(tmp_folder()), 0700u);
    EXPECT_EQ(read_load(place), 115200);
    remove_speed_note(place, kLine);
    EXPECT_EQ(read_load(place), 0);
  }
}

TEST_F(SpeedNotes, AFolderInTheWayIsNeverFollowedNorTrusted) {
  const std::string elsewhere = root_ + "/elsewhere";
  mkdir(elsewhere.c_str(), 0700);
  struct Case {
    const char* what;
    void (*lay)(const std::string& folder, const std::string& elsewhere);
    const char* said;
  };
  const Case cases[] = {
      {"a link to a folder", [](const std::string& f, const std::string& e) { (void)!symlink(e.c_str(), f.c_str()); },
       ": not a folder (a link, or a file)"},
      {"a file", [](const std::string& f, const std::string&) { std::ofstream(f) << "x"; },
       ": not a folder (a link, or a file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(tmp_folder());
    c.lay(tmp_folder(), elsewhere);
    std::string why;
    EXPECT_FALSE(write(in_tmp(), 115200, &why));
    EXPECT_EQ(why, tmp_folder() + c.said);
    EXPECT_EQ(read_load(in_tmp()), 0);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  }

  // Ours, but open to all: what may have been put there is not followed,
  // and the folder is closed before it is used.
  std::filesystem::remove_all(tmp_folder());
  mkdir(tmp_folder().c_str(), 0777);
  chmod(tmp_folder().c_str(), 0777);
  ASSERT_TRUE(write(in_tmp()));
  EXPECT_EQ(mode_of(tmp_folder()), 0700u);
}

// What root can set up: folders that belong to another user.
TEST_F(SpeedNotes, AnotherUsersFolderIsNotUsed) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root to give a folder away";
  mkdir(tmp_folder().c_str(), 0700);
  ASSERT_EQ(chown(tmp_folder().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  std::string why;
  EXPECT_FALSE(write(in_tmp(), 115200, &why));
  EXPECT_EQ(why, tmp_folder() + ": belongs to another user");
  rmdir(tmp_folder().c_str());

  // A runtime folder that is not ours is no runtime folder: /tmp serves.
  ASSERT_EQ(chown(runtime_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_TRUE(write(in_runtime()));
  EXPECT_FALSE(std::filesystem::exists(runtime_ + "/vantrel"));
  EXPECT_EQ(read_load(in_tmp()), 115200);
}

TEST_F(SpeedNotes, OnlyAWholeNoteOfTheLinesOwnIsRead) {
  ASSERT_TRUE(write(in_runtime()));
  const std::string file = runtime_ + "/vantrel/" + note_file_name(kLine);
  const std::string good = read_text(file);
  const std::string head = std::string("line ") + kLine + "\n";
  const std::string bad[] = {
      "",
      head + "load 115200\n",
      head + "load 115200\ncommand 19200",
      head + "load 115200\ncommand 19200\nmore\n",
      head + "load -115200\ncommand 19200\n",
      head + "load 0\ncommand 19200\n",
      head + "load 99999999999\ncommand 19200\n",
      head + "load 1152OO\ncommand 19200\n",
      "line /dev/ttyUSB0\nload 115200\ncommand 19200\n",
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(read_load(in_runtime()), 0);
  }

  // A link in its place, even to a good note, is not read; writing
  // replaces the link and leaves what it pointed at alone.
  const std::string target = root_ + "/planted";
  std::ofstream(target, std::ios::binary) << good;
  std::filesystem::remove(file);
  ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
  EXPECT_EQ(read_load(in_runtime()), 0);
  ASSERT_TRUE(write(in_runtime(), 57600));
  EXPECT_EQ(read_text(target), good);
  EXPECT_EQ(mode_of(file) & 0170000, 0u) << "a file again";
  EXPECT_EQ(read_load(in_runtime()), 57600);

  // Nor does a fifo hold the run.
  std::filesystem::remove(file);
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(read_load(in_runtime()), 0);

  // The file written beside the note first is never followed either.
  std::filesystem::remove(file);
  ASSERT_EQ(symlink(target.c_str(), (file + ".new").c_str()), 0);
  ASSERT_TRUE(write(in_runtime(), 38400));
  EXPECT_EQ(read_text(target), good);
  EXPECT_EQ(read_load(in_runtime()), 38400);
}

TEST(SpeedNoteFileName, EveryLineGetsAFileNameOfItsOwn) {
  EXPECT_EQ(note_file_name("rfc2217://ser2net.lab:3001"), "rfc2217%3A%2F%2Fser2net.lab%3A3001");
  EXPECT_EQ(note_file_name("/dev/ttyS0"), "%2Fdev%2FttyS0");
  EXPECT_NE(note_file_name("/dev/ttyS0"), note_file_name("_dev_ttyS0"));
  const std::string long_a = "socket://" + std::string(300, 'a') + ":1";
  const std::string long_b = "socket://" + std::string(300, 'a') + ":2";
  EXPECT_LE(note_file_name(long_a).size(), 200u);
  EXPECT_NE(note_file_name(long_a), note_file_name(long_b));
}

}  // namespace
}  // namespace pc
