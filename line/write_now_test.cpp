// The one write loop of the lines and the board's far ends: what goes,
// what waits for POLLOUT, and what fails the descriptor.
#include "line/write_now.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace line {
namespace {

// What one call of write(2) answers: bytes taken, or -1 with `error`.
struct Answer {
  ssize_t taken;
  int error = 0;
};

struct Case {
  const char* name;
  std::vector<Answer> answers;  // one for each call, in turn
  size_t written;
  int error;
  size_t calls;  // how many calls the loop made
};

TEST(WriteNow, GoesOnUntilFullOrFailed) {
  const std::string bytes = "0123456789";
  const Case cases[] = {
      {"all at once", {{10}}, 10, 0, 1},
      {"a partial write goes on", {{3}, {4}, {3}}, 10, 0, 3},
      {"EINTR goes on", {{-1, EINTR}, {10}}, 10, 0, 2},
      {"EINTR after a partial write", {{6}, {-1, EINTR}, {4}}, 10, 0, 3},
      {"EAGAIN: the rest waits", {{3}, {-1, EAGAIN}}, 3, 0, 2},
      {"EAGAIN at once", {{-1, EAGAIN}}, 0, 0, 1},
      {"a write of nothing waits as EAGAIN does", {{3}, {0}}, 3, 0, 2},
      {"a failure is returned", {{4}, {-1, EIO}}, 4, EIO, 2},
      {"a failure at once", {{-1, EPIPE}}, 0, EPIPE, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t calls = 0;
    std::string went;
    Written w = write_until_full(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                 [&](const uint8_t* p, size_t n) -> ssize_t {
                                   // A loop that called again past its stop would read past the answers.
                                   if (calls >= c.answers.size()) {
                                     ADD_FAILURE() << "called again";
                                     errno = EAGAIN;
                                     return -1;
                                   }
                                   const Answer& a = c.answers[calls++];
                                   if (a.taken < 0) {
                                     errno = a.error;
                                     return -1;
                                   }
                                   const size_t take = std::min(n, static_cast<size_t>(a.taken));
                                   went.append(reinterpret_cast<const char*>(p), take);
                                   return static_cast<ssize_t>(take);
                                 });
    EXPECT_EQ(w.bytes, c.written);
    EXPECT_EQ(w.error, c.error);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(went, bytes.substr(0, c.written)) << "each call goes on where the last stopped";
  }
}

TEST(WriteNow, NothingToWriteCallsNothing) {
  Written w = write_until_full(nullptr, 0, [](const uint8_t*, size_t) -> ssize_t {
    ADD_FAILURE() << "called";
    return -1;
  });
  EXPECT_EQ(w.bytes, 0u);
  EXPECT_EQ(w.error, 0);
}

// A real pipe that fills: as much as it holds goes, the rest waits.
TEST(WriteNow, AFullPipeTakesWhatItHolds) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
  const int size = fcntl(p[1], F_GETPIPE_SZ);
  ASSERT_GT(size, 0);
  const std::vector<uint8_t> bytes(static_cast<size_t>(size) + 1000, 'x');
  Written w = write_now(p[1], bytes.data(), bytes.size());
  EXPECT_EQ(w.bytes, static_cast<size_t>(size));
  EXPECT_EQ(w.error, 0);
  close(p[0]);
  close(p[1]);
}

// A socket whose peer has gone fails with EPIPE, and no SIGPIPE ends the
// process.
TEST(WriteNow, ASocketWithoutAPeerFailsQuietly) {
  int s[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, s), 0);
  const uint8_t byte = 'x';
  Written w = send_now(s[0], &byte, 1);
  EXPECT_EQ(w.bytes, 1u);
  close(s[1]);
  w = send_now(s[0], &byte, 1);
  EXPECT_EQ(w.bytes, 0u);
  EXPECT_EQ(w.error, EPIPE);
  close(s[0]);
}

}  // namespace
}  // namespace line
