// pty-peer: the far end of a serial line, on a new pseudo-terminal, for
// end-to-end tests and benchmarks. Prints the slave's path as one line,
// then serves the master side until killed (SIGTERM, SIGINT, SIGHUP), until
// its standard input ends when that is a pipe or socket, or until
// --close-after-ms hangs the line up.
//
// The peer keeps a slave descriptor of its own open for its whole life.
// Without one, the master reads EIO and polls POLLHUP every time no program
// has the slave open, which is between runs of the program under test: a
// poll loop would spin, and there is no event for "a slave opened again".
// With one, the master stays an ordinary readable descriptor, bytes written
// before a program opens the slave wait in its input queue instead of being
// lost, and closing the master is still a hang-up for every slave.
// The peer never reads its own slave descriptor, so all input goes to the
// program. A program's open of the slave is seen through inotify (IN_OPEN).

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
  bool echo = false;
  std::string record;
  std::string send;
  bool has_send = false;
  int64_t close_after_ms = -1;
  std::string ready_file;
};

constexpr size_t kMaxPending = 64 * 1024;  // stop reading while echoes pile up

volatile sig_atomic_t stop_signal = 0;

void on_stop(int sig) { stop_signal = sig; }

void usage(FILE* to) {
  std::fputs(
      "usage: pty-peer [--echo] [--record FILE] [--send STR] [--close-after-ms N]\n"
      "                [--ready-file FILE]\n"
      "Creates a pseudo-terminal, prints its slave path and serves the master side.\n"
      "  --echo              send every byte received back\n"
      "  --record FILE       append every byte received to FILE\n"
      "  --send STR          send STR once, when a program first opens the slave\n"
      "                      (C escapes: \\n \\r \\t \\0 \\\\ \\xNN \\NNN ...)\n"
      "  --close-after-ms N  close the master (a hang-up) N ms after a program\n"
      "                      first opens the slave, and end\n"
      "  --ready-file FILE   write the slave path to FILE as well (atomically)\n"
      "Ends on SIGTERM, SIGINT or SIGHUP, and at the end of standard input when\n"
      "that is a pipe or a socket.\n",
      to);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unescape(const std::string& in, std::string* out, std::string* err) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out->push_back(in[i]);
      continue;
    }
    if (++i == in.size()) {
      *err = "a backslash at the end";
      return false;
    }
    char c = in[i];
    switch (c) {
      case 'a': out->push_back('\a'); break;
      case 'b': out->push_back('\b'); break;
      case 'e': out->push_back('\x1b'); break;
      case 'f': out->push_back('\f'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      case 'v': out->push_back('\v'); break;
      case '\\': case '\'': case '"': case '?': out->push_back(c); break;
      case 'x': {
        int value = 0, digits = 0;
        for (int d; digits < 2 && i + 1 < in.size() && (d = hex_digit(in[i + 1])) >= 0; ++digits, ++i)
          value = value * 16 + d;
        if (digits == 0) {
          *err = "\\x without hex digits";
          return false;
        }
        out->push_back(static_cast<char>(value));
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          int value = c - '0';
          for (int digits = 1; digits < 3 && i + 1 < in.size() && in[i + 1] >= '0' && in[i + 1] <= '7';
               ++digits, ++i)
            value = value * 8 + (in[i + 1] - '0');
          if (value > 0xFF) {
            *err = "an octal escape above \\377";
            return false;
          }
          out->push_back(static_cast<char>(value));
          break;
        }
        *err = std::string("an unknown escape \\") + c;
        return false;
    }
  }
  return true;
}

bool parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* v) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "pty-peer: %s needs a value\n", a.c_str());
        return false;
      }
      *v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--echo") {
      o->echo = true;
    } else if (a == "--record") {
      if (!value(&o->record)) return false;
    } else if (a == "--ready-file") {
      if (!value(&o->ready_file)) return false;
    } else if (a == "--send") {
      if (!value(&v)) return false;
      std::string err;
      if (!unescape(v, &o->send, &err)) {
        std::fprintf(stderr, "pty-peer: --send: %s\n", err.c_str());
        return false;
      }
      o->has_send = true;
    } else if (a == "--close-after-ms") {
      if (!value(&v)) return false;
      char* end = nullptr;
      errno = 0;
      long long ms = std::strtoll(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || errno != 0 || ms < 0) {
        std::fprintf(stderr, "pty-peer: --close-after-ms: not a number of milliseconds: %s\n", v.c_str());
        return false;
      }
      o->close_after_ms = ms;
    } else if (a == "--help" || a == "-h") {
      usage(stdout);
      std::exit(0);
    } else {
      std::fprintf(stderr, "pty-peer: unknown option %s\n", a.c_str());
      return false;
    }
  }
  return true;
}

int64_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool write_ready_file(const std::string& file, const std::string& text) {
  std::string tmp = file + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write_all(fd, text.data(), text.size());
  ok = close(fd) == 0 && ok;
  return ok && rename(tmp.c_str(), file.c_str()) == 0;
}

bool stdin_can_end() {
  struct stat st{};
  return fstat(0, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

int fail(const char* what) {
  std::fprintf(stderr, "pty-peer: %s: %s\n", what, std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parse(argc, argv, &opt)) {
    usage(stderr);
    return 2;
  }

  // The stop signals are taken only inside ppoll, so none slips in between
  // the look at the flag and the wait.
  sigset_t stops, unblocked;
  sigemptyset(&stops);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, s);
  sigprocmask(SIG_BLOCK, &stops, &unblocked);
  sigdelset(&unblocked, SIGTERM);
  sigdelset(&unblocked, SIGINT);
  sigdelset(&unblocked, SIGHUP);
  struct sigaction sa{};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  int record = -1;
  if (!opt.record.empty()) {
    record = open(opt.record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (record < 0) return fail(opt.record.c_str());
  }

  int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) return fail("posix_openpt");
  if (grantpt(master) != 0 || unlockpt(master) != 0) return fail("grantpt/unlockpt");
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) return fail("ptsname_r");
  std::string slave_path = name;

  int keeper = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (keeper < 0) return fail(slave_path.c_str());
  // The master's own line discipline passes everything from the start; the
  // slave starts cooked (echo, CR/NL changes). Raw it is, so that nothing is
  // translated or echoed even before a program sets its own mode: an echo
  // of --send would come back here as if the program had sent it.
  termios t{};
  if (tcgetattr(keeper, &t) != 0) return fail("tcgetattr");
  cfmakeraw(&t);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(keeper, TCSANOW, &t) != 0) return fail("tcsetattr");

  // Watched after our own open, so the first event is a program's.
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch >= 0 && inotify_add_watch(watch, slave_path.c_str(), IN_OPEN) < 0) {
    close(watch);
    watch = -1;
  }

  std::string pending;  // to the master: echoes and --send
  int64_t deadline = -1;
  auto on_first_open = [&] {
    if (opt.has_send) pending += opt.send;
    if (opt.close_after_ms >= 0) deadline = now_ms() + opt.close_after_ms;
  };
  // Without inotify the open cannot be seen: act at once. --send then
  // waits in the slave's queue, which the peer's own slave keeps.
  if (watch < 0) on_first_open();

  // The file first: whoever read the path from stdout may look for it.
  if (!opt.ready_file.empty() && !write_ready_file(opt.ready_file, slave_path + "\n"))
    return fail(opt.ready_file.c_str());
  std::printf("%s\n", slave_path.c_str());
  std::fflush(stdout);

  bool watch_stdin = stdin_can_end();
  int status = 0;
  std::vector<pollfd> fds;
  char buf[4096];
  while (!stop_signal) {
    fds.clear();
    short master_events = static_cast<short>((pending.size() < kMaxPending ? POLLIN : 0) |
                                             (pending.empty() ? 0 : POLLOUT));
    fds.push_back({master, master_events, 0});
    if (watch >= 0) fds.push_back({watch, POLLIN, 0});
    size_t stdin_at = fds.size();
    if (watch_stdin) fds.push_back({0, POLLIN, 0});

    timespec timeout{};
    timespec* wait = nullptr;
    if (deadline >= 0) {
      int64_t left = deadline - now_ms();
      if (left <= 0) break;  // the hang-up
      timeout.tv_sec = static_cast<time_t>(left / 1000);
      timeout.tv_nsec = static_cast<long>(left % 1000) * 1000000;
      wait = &timeout;
    }
    if (ppoll(fds.data(), fds.size(), wait, &unblocked) < 0) {
      if (errno == EINTR) continue;
      status = fail("ppoll");
      break;
    }

    if (watch >= 0 && (fds[1].revents & POLLIN)) {
      alignas(inotify_event) char events[4096];
      ssize_t n = read(watch, events, sizeof events);
      if (n > 0) {
        close(watch);  // the first open is all that counts
        watch = -1;
        on_first_open();
      }
    }

    short got = fds[0].revents;
    if (got & POLLIN) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        if (record >= 0 && !write_all(record, buf, static_cast<size_t>(n))) {
          status = fail(opt.record.c_str());
          break;
        }
        if (opt.echo) pending.append(buf, static_cast<size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        status = fail("read");
        break;
      }
    } else if (got & (POLLHUP | POLLERR | POLLNVAL)) {
      // Cannot happen while our own slave is open; never loop on it.
      std::fprintf(stderr, "pty-peer: the master reports a hang-up\n");
      status = 1;
      break;
    }
    if ((got & POLLOUT) && !pending.empty()) {
      ssize_t n = write(master, pending.data(), pending.size());
      if (n > 0) {
        pending.erase(0, static_cast<size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        status = fail("write");
        break;
      }
    }

    if (watch_stdin && (fds[stdin_at].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = read(0, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
  }

  // Closing the master hangs the line up for whoever has the slave open.
  close(master);
  close(keeper);
  if (record >= 0) close(record);
  if (watch >= 0) close(watch);
  return status;
}
