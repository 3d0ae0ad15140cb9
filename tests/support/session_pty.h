// A pseudo-terminal that is the controlling terminal of a running session,
// as a login's or a getty's is: a child makes a session of its own
// (setsid), takes the slave as its terminal (TIOCSCTTY) and lives on
// until end().
#pragma once

#include <sys/types.h>

#include <string>

namespace test {

// What the session's leader calls itself, as /proc shows it.
inline constexpr const char* kSessionCommand = "test-login";

struct SessionPty {
  int master = -1;
  std::string path;  // the slave
  pid_t pid = -1;    // the session's leader
  std::string why;   // what went wrong in start()

  SessionPty() = default;
  SessionPty(const SessionPty&) = delete;
  SessionPty& operator=(const SessionPty&) = delete;
  ~SessionPty();

  bool start();
  // Ends the session and waits for its leader.
  void end();

 private:
  int hold_ = -1;  // the child lives while this is open
};

}  // namespace test
