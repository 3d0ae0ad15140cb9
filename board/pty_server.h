// The far end of a serial line on a new pseudo-terminal, for the programs
// that play the device a tool talks to (pty-peer, vantrel-board).
//
// The server keeps a slave descriptor of its own open for its whole life.
// Without one, the master reads EIO and polls POLLHUP every time no program
// has the slave open, which is between runs of the program under test: a
// poll loop would spin, and there is no event for "a slave opened again".
// With one, the master stays an ordinary readable descriptor, bytes written
// before a program opens the slave wait in its input queue instead of being
// lost, and closing the master is still a hang-up for every slave.
// The server never reads its own slave descriptor, so all input goes to the
// program. A program's open of the slave is seen through inotify (IN_OPEN).
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace board {

class PtyServer {
 public:
  // Makes the pseudo-terminal, its slave raw. Null and *err on failure.
  static std::unique_ptr<PtyServer> create(std::string* err);
  // Closes the master: a hang-up for every program on the slave.
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  const std::string& slave_path() const { return slave_path_; }
  // The master: its terminal ioctls reach the slave's settings.
  int master() const { return master_; }
  // The server's own slave descriptor, for reading the slave's settings.
  int slave() const { return keeper_; }

  // Appends what to wait for: the master (readable while `want_input`,
  // writable while output is pending) and the first-open watch.
  void add_waits(std::vector<pollfd>* fds, bool want_input);
  // After the poll over what add_waits put there: notes a first open,
  // appends what the program wrote to *input and writes pending output.
  // False, with *err, when the pseudo-terminal fails.
  bool serve(const std::vector<pollfd>& fds, std::string* input, std::string* err);
  // True once: when a program has first opened the slave (at once where
  // that cannot be watched).
  bool take_first_open();

  // Bytes for the program: written at once as far as the master takes
  // them, the rest when it is writable again.
  void send(const char* data, size_t size);
  void send(const std::string& bytes) { send(bytes.data(), bytes.size()); }
  size_t pending() const { return pending_.size(); }

 private:
  PtyServer() = default;
  bool write_pending(std::string* err);

  int master_ = -1;
  int keeper_ = -1;
  int watch_ = -1;
  std::string slave_path_;
  std::string pending_;
  bool first_open_ = false;
  size_t master_at_ = SIZE_MAX;  // where add_waits put each descriptor
  size_t watch_at_ = SIZE_MAX;
};

}  // namespace board
