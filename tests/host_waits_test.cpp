// The waits of the tool on a line and a keyboard whose bytes come at
// moments the machine cannot know of ahead (a far end writing to a pty, a
// key on a pipe), with the virtual clock waiting as the host's does: what
// comes in the middle of a long sleep is taken in the step it came in,
// exactly as with a wait every millisecond, and a wait that nothing
// interrupts ends on its step.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"
#include "line/line.h"
#include "platform/host/keyboard.h"
#include "platform/lines/open_line.h"
#include "protocol/file_image.h"
#include "record/target_info.h"
#include "serial/baud_rate.h"
#include "serial/com_port.h"
#include "serial/device.h"
#include "tests/harness/sim.h"
#include "tests/support/in_child.h"
#include "tests/support/wire_line.h"

namespace {

// Keys as a terminal sends them, read from a pipe as they come: the
// machine knows nothing of when.
class PipeKeyboard : public pc::Keyboard {
 public:
  explicit PipeKeyboard(int fd) : fd_(fd) {}
  bool hit(uint64_t) override { return !keys_.empty(); }
  int get(uint64_t) override {
    if (keys_.empty()) return -1;
    int k = static_cast<unsigned char>(keys_.front());
    keys_.erase(0, 1);
    return k;
  }
  int wait_fd() const override { return fd_; }
  void pump(uint64_t) override {
    char buf[64];
    for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) keys_.append(buf, static_cast<size_t>(n));
  }

 private:
  int fd_;
  std::string keys_;
};

struct Seen {
  std::vector<int> bytes;
  std::vector<uint64_t> at_us;
  uint64_t waits = 0;
  bool operator==(const Seen&) const = default;
};

// com_getc on a pty whose far side writes at 350.5 ms and at 2.4 s: the
// first in the first wait, the second after a wait of a second has ended
// on its own.
Seen on_a_pty(bool as_host) {
  Seen seen;
  pc::sim::reset();
  if (as_host) pc::sim::wait_as_host();
  int master = -1, slave = -1;
  char path[128];
  if (openpty(&master, &slave, path, nullptr, nullptr) != 0) return seen;
  close(slave);
  line::OpenError err;
  pc::sim::attach_line(1, pc::open_line(path, &err));
  if (com_open(&device, "com1") != 0) return seen;
  const uint64_t t0 = pc::sim::now_us();
  pc::sim::at(t0 + 350500, [master] { (void)!write(master, "x", 1); });
  pc::sim::at(t0 + 2400000, [master] { (void)!write(master, "y", 1); });
  for (int16_t count : {5, 1, 5}) {
    seen.bytes.push_back(com_getc(&device, count));
    seen.at_us.push_back(pc::sim::now_us() - t0);
  }
  seen.waits = pc::sim::waits();
  com_close(&device);
  pc::sim::reset();
  close(master);
  return seen;
}

TEST(HostWaits, BytesThatComeUnannouncedAreTakenWhenTheyCome) {
  Seen each_ms = on_a_pty(false);
  Seen as_host = on_a_pty(true);
  ASSERT_EQ(each_ms.bytes, (std::vector<int>{'x', -1, 'y'}));
  EXPECT_NEAR(static_cast<double>(each_ms.at_us[0]), 350500, 10) << "as it came, give or take the handler";
  EXPECT_EQ(each_ms.at_us[1] - each_ms.at_us[0], 1000000u) << "the quiet second, on its step";
  EXPECT_EQ(as_host.bytes, each_ms.bytes);
  EXPECT_EQ(as_host.at_us, each_ms.at_us);
  EXPECT_LE(as_host.waits * 10, each_ms.waits) << as_host.waits << " against " << each_ms.waits;
}

// The terminal mode with keys from a pipe typed at moments the machine
// does not know: each is sent in the pass after it came, at the same time
// as with a wait every millisecond.
std::vector<uint64_t> keys_sent(bool as_host, uint64_t* waits) {
  std::vector<uint64_t> at;
  int p[2];
  if (!test::make_high_pipe(p)) return at;
  fcntl(p[0], F_SETFL, O_NONBLOCK);
  pc::sim::reset();
  if (as_host) pc::sim::wait_as_host();
  std::shared_ptr<test::WireRecord> rec;
  pc::sim::attach_line(1, test::make_wire(&rec, 19200, false));
  pc::sim::set_keyboard(std::make_unique<PipeKeyboard>(p[0]));
  if (com_open(&device, "com1") != 0) return at;
  const uint64_t t0 = pc::sim::now_us();
  const int fd = p[1];
  pc::sim::at(t0 + 123456, [fd] { (void)!write(fd, "a", 1); });
  pc::sim::at(t0 + 5000250, [fd] { (void)!write(fd, "b", 1); });
  pc::sim::at(t0 + 7777777, [fd] { (void)!write(fd, "\0-", 2); });  // ALT-X: 0, then its scan code
  terminal(&device, -1);
  for (uint64_t t : rec->sent_at_us) at.push_back(t - t0);
  at.push_back(pc::sim::now_us() - t0);
  *waits = pc::sim::waits();
  com_close(&device);
  pc::sim::reset();
  close(p[0]);
  close(p[1]);
  return at;
}

TEST(HostWaits, KeysThatComeUnannouncedGoOutInThePassAfter) {
  uint64_t each_waits = 0, host_waits = 0;
  std::vector<uint64_t> each_ms = keys_sent(false, &each_waits);
  std::vector<uint64_t> as_host = keys_sent(true, &host_waits);
  ASSERT_EQ(each_ms.size(), 3u) << "a and b sent, and the end";
  EXPECT_EQ(as_host, each_ms);
  EXPECT_LE(host_waits * 10, each_waits) << host_waits << " against " << each_waits;
}

// A file piped in whose writer pauses (a decompressor, a build step): the
// machine does not know when its bytes come, and they are read when they
// come, not at the end of a long sleep.
struct FileRead {
  std::string bytes;
  uint64_t end_us = 0;
  uint64_t waits = 0;
};

FileRead piped_file(bool as_host) {
  FileRead r;
  int p[2];
  if (pipe(p) != 0) return r;
  pc::sim::reset();
  if (as_host) pc::sim::wait_as_host();
  const uint64_t t0 = pc::sim::now_us();
  const int fd = p[1];
  pc::sim::at(t0 + 150500, [fd] { (void)!write(fd, "first ", 6); });
  pc::sim::at(t0 + 350500, [fd] {
    (void)!write(fd, "second", 6);
    close(fd);
  });
  FILE* file = fdopen(p[0], "rb");
  const uint8_t* bytes = nullptr;
  int32_t size = 0;
  if (file && read_file_image(file, &bytes, &size) == 1)
    r.bytes.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
  r.end_us = pc::sim::now_us() - t0;
  r.waits = pc::sim::waits();
  if (file) fclose(file);
  pc::sim::reset();
  return r;
}

TEST(HostWaits, AFilesBytesThatComeUnannouncedAreReadWhenTheyCome) {
  FileRead each_ms = piped_file(false);
  FileRead as_host = piped_file(true);
  ASSERT_EQ(each_ms.bytes, "first second");
  EXPECT_EQ(each_ms.end_us, 351000u) << "at the end of the step in which the writer closed";
  EXPECT_EQ(as_host.bytes, each_ms.bytes);
  EXPECT_GE(as_host.end_us, 350500u);
  EXPECT_LE(as_host.end_us, each_ms.end_us) << "no later than with a wait every millisecond";
  EXPECT_LE(as_host.waits * 10, each_ms.waits) << as_host.waits << " against " << each_ms.waits;
}

}  // namespace
