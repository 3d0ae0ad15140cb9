#include "board/pty_server.h"

#include "board/pending_output.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace board {

std::unique_ptr<PtyServer> PtyServer::create(std::string* err) {
  std::unique_ptr<PtyServer> s(new PtyServer());
  auto fail = [&](const std::string& what) {
    *err = what + ": " + std::strerror(errno);
    return nullptr;
  };
  s->master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (s->master_ < 0) return fail("posix_openpt");
  if (grantpt(s->master_) != 0 || unlockpt(s->master_) != 0) return fail("grantpt/unlockpt");
  char name[128];
  if (ptsname_r(s->master_, name, sizeof name) != 0) return fail("ptsname_r");
  s->slave_path_ = name;

  s->keeper_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (s->keeper_ < 0) return fail(s->slave_path_);
  // The master's own line discipline passes everything from the start; the
  // slave starts cooked (echo, CR/NL changes). Raw it is, so that nothing is
  // translated or echoed even before a program sets its own mode: an echo
  // of what the server sends would come back to it as if the program had
  // sent it.
  termios t{};
  if (tcgetattr(s->keeper_, &t) != 0) return fail("tcgetattr");
  cfmakeraw(&t);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(s->keeper_, TCSANOW, &t) != 0) return fail("tcsetattr");

  // Watched after our own open, so the first event is a program's.
  s->watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (s->watch_ >= 0 && inotify_add_watch(s->watch_, name, IN_OPEN) < 0) {
    close(s->watch_);
    s->watch_ = -1;
  }
  // Without inotify the open cannot be seen: count it as done. What the
  // server sends then waits in the slave's queue, which its own slave keeps.
  if (s->watch_ < 0) s->first_open_ = true;
  return s;
}

PtyServer::~PtyServer() {
  if (master_ >= 0) close(master_);
  if (keeper_ >= 0) close(keeper_);
  if (watch_ >= 0) close(watch_);
}

void PtyServer::add_waits(std::vector<pollfd>* fds, bool want_input) {
  const short events = static_cast<short>((want_input ? POLLIN : 0) | (pending_.empty() ? 0 : POLLOUT));
  master_at_ = fds->size();
  fds->push_back({master_, events, 0});
  watch_at_ = SIZE_MAX;
  if (watch_ >= 0) {
    watch_at_ = fds->size();
    fds->push_back({watch_, POLLIN, 0});
  }
}

bool PtyServer::serve(const std::vector<pollfd>& fds, std::string* input, std::string* err) {
  if (watch_at_ < fds.size() && (fds[watch_at_].revents & POLLIN)) {
    alignas(inotify_event) char events[4096];
    if (read(watch_, events, sizeof events) > 0) {
      close(watch_);  // the first open is all that counts
      watch_ = -1;
      first_open_ = true;
    }
  }
  if (master_at_ >= fds.size()) return true;
  const short got = fds[master_at_].revents;
  if (got & POLLIN) {
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      input->append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      *err = std::string("read: ") + std::strerror(errno);
      return false;
    }
  } else if (got & (POLLHUP | POLLERR | POLLNVAL)) {
    // Cannot happen while our own slave is open; never loop on it.
    *err = "the master reports a hang-up";
    return false;
  }
  return (got & POLLOUT) ? write_pending(err) : true;
}

bool PtyServer::take_first_open() {
  // Set once only: the watch is closed at its first event.
  const bool opened = first_open_;
  first_open_ = false;
  return opened;
}

void PtyServer::send(const char* data, size_t size) {
  pending_.append(data, size);
  std::string ignored;
  write_pending(&ignored);  // a failure shows at the next serve
}

bool PtyServer::write_pending(std::string* err) { return board::write_pending(master_, &pending_, err); }

}  // namespace board
