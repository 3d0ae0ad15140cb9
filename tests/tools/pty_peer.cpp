// pty-peer: the far end of a serial line, on a new pseudo-terminal, for
// end-to-end tests and benchmarks. Prints the slave's path as one line,
// then serves the master side until killed (SIGTERM, SIGINT, SIGHUP), until
// its standard input ends when that is a pipe or socket, or until
// --close-after-ms hangs the line up. The pseudo-terminal itself, with the
// descriptor it keeps on its own slave, is line/pty_server.h's.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/poll_signals.h"
#include "board/pty_server.h"

namespace {

// An empty file name leaves its feature off. A negative close_after_ms means no hang-up, so 0 is a
// real request: the line goes down as soon as a program has opened the slave.
struct Options {
  bool echo = false;
  std::string record;
  std::string send;
  bool has_send = false;
  int64_t close_after_ms = -1;
  std::string ready_file;
  std::string settings_file;
};

constexpr size_t kMaxPending = 64 * 1024;  // stop reading while echoes pile up

void usage(FILE* to) {
  std::fputs(
      "usage: pty-peer [--echo] [--record FILE] [--send STR] [--close-after-ms N]\n"
      "                [--ready-file FILE] [--settings-file FILE]\n"
      "Creates a pseudo-terminal, prints its slave path and serves the master side.\n"
      "  --echo              send every byte received back\n"
      "  --record FILE       append every byte received to FILE\n"
      "  --send STR          send STR once, when a program first opens the slave\n"
      "                      (C escapes: \\n \\r \\t \\0 \\\\ \\xNN \\NNN ...)\n"
      "  --close-after-ms N  close the master (a hang-up) N ms after a program\n"
      "                      first opens the slave, and end\n"
      "  --ready-file FILE   write the slave path to FILE as well (atomically)\n"
      "  --settings-file FILE  on SIGUSR1, write the slave's terminal settings to\n"
      "                      FILE as stty -g shows them (atomically)\n"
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

// Decodes into *out, which may come to hold NUL bytes. On false, *err says why and *out keeps only
// what was decoded before the bad escape.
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
        // Takes two digits at most, so \x414 is 'A' followed by a plain '4'. The loop peeks at the
        // next character and leaves i on the last digit taken, since the outer loop steps past it.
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
          // c is the first digit and up to two more follow: \101 gives 1, 8, then 65, which is
          // 'A'. Three digits can reach 511, so \400 (256) is refused below.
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

// Reports what is wrong on stderr and returns false; main() then adds the usage text and exits
// with 2.
bool parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves i on to the value, so that the outer loop does not read it as an option. The next
    // argument is taken as it is, even one that starts with dashes.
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
    } else if (a == "--settings-file") {
      if (!value(&o->settings_file)) return false;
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
      // strtoll turns an empty string into 0 with *end at the terminator, hence the check on v
      // itself; errno catches a number too large for long long.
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

// Monotonic, so that a change of the system clock cannot move the deadline.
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

// Writes FILE.tmp and renames it, so that a reader sees all or nothing.
bool write_file_atomically(const std::string& file, const std::string& text) {
  std::string tmp = file + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write_all(fd, text.data(), text.size());
  // close() stands first so that it runs even after a failed write, and its own failure counts
  // too: the rename must not publish a file that is short.
  ok = close(fd) == 0 && ok;
  return ok && rename(tmp.c_str(), file.c_str()) == 0;
}

// The settings as stty -g prints them: the four flag words, then every
// control character, in hexadecimal, colon-separated.
std::string stty_g(const termios& t) {
  // Four values of at most 16 hex digits, three colons and the NUL need 68 bytes.
  char buf[80];
  std::snprintf(buf, sizeof buf, "%lx:%lx:%lx:%lx", static_cast<unsigned long>(t.c_iflag),
                static_cast<unsigned long>(t.c_oflag), static_cast<unsigned long>(t.c_cflag),
                static_cast<unsigned long>(t.c_lflag));
  std::string out = buf;
  for (size_t i = 0; i < NCCS; ++i) {
    std::snprintf(buf, sizeof buf, ":%lx", static_cast<unsigned long>(t.c_cc[i]));
    out += buf;
  }
  return out + "\n";
}

bool write_settings(int slave, const std::string& file) {
  termios t{};
  return tcgetattr(slave, &t) == 0 && write_file_atomically(file, stty_g(t));
}

// Only a pipe or socket has a far end whose closing can mean stop. /dev/null reads as ended at
// once, so watching it would end the peer right after its start.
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

  // SIGUSR1 is caught only when there is a file to write; without one it keeps the action it had.
  // The mask filled in here is given to ppoll(), which applies it for the wait alone.
  sigset_t during_wait;
  if (opt.settings_file.empty()) {
    board::catch_during_wait({SIGTERM, SIGINT, SIGHUP}, &during_wait);
  } else {
    board::catch_during_wait({SIGTERM, SIGINT, SIGHUP, SIGUSR1}, &during_wait);
  }
  auto stopped = [] {
    return board::signal_came(SIGTERM) || board::signal_came(SIGINT) || board::signal_came(SIGHUP);
  };
  // With SIGPIPE ignored, writing to a pipe nobody reads fails with EPIPE instead of killing the
  // process.
  signal(SIGPIPE, SIG_IGN);

  int record = -1;
  if (!opt.record.empty()) {
    record = open(opt.record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (record < 0) return fail(opt.record.c_str());
  }

  std::string err;
  std::unique_ptr<board::PtyServer> pty = board::PtyServer::create(&err);
  if (!pty) {
    std::fprintf(stderr, "pty-peer: %s\n", err.c_str());
    return 1;
  }
  const std::string& slave_path = pty->slave_path();

  // In now_ms() time; -1 until a program opens the slave, so the countdown does not run while the
  // peer waits for its first client.
  int64_t deadline = -1;
  auto on_first_open = [&] {
    if (opt.has_send) pty->send(opt.send);
    if (opt.close_after_ms >= 0) deadline = now_ms() + opt.close_after_ms;
  };
  if (pty->take_first_open()) on_first_open();

  // The file first: whoever read the path from stdout may look for it.
  if (!opt.ready_file.empty() && !write_file_atomically(opt.ready_file, slave_path + "\n"))
    return fail(opt.ready_file.c_str());
  std::printf("%s\n", slave_path.c_str());
  std::fflush(stdout);

  bool watch_stdin = stdin_can_end();
  int status = 0;
  std::vector<pollfd> fds;
  std::string input;
  char buf[4096];
  while (!stopped()) {
    // A settings file that cannot be written is said, and serving goes on.
    if (board::take_signal(SIGUSR1) && !write_settings(pty->slave(), opt.settings_file))
      fail(opt.settings_file.c_str());
    fds.clear();
    // With 64 KiB or more waiting to go out, no input is asked for, so a client that sends without
    // reading cannot make the echo queue grow without end.
    pty->add_waits(&fds, pty->pending() < kMaxPending);
    size_t stdin_at = fds.size();
    if (watch_stdin) fds.push_back({0, POLLIN, 0});

    timespec timeout{};
    timespec* wait = nullptr;
    if (deadline >= 0) {
      int64_t left = deadline - now_ms();
      if (left <= 0) break;  // the hang-up
      // ppoll() wants seconds and nanoseconds: 2500 ms left becomes 2 s and 500,000,000 ns.
      // Without a deadline `wait` stays null and the wait has no limit.
      timeout.tv_sec = static_cast<time_t>(left / 1000);
      timeout.tv_nsec = static_cast<long>(left % 1000) * 1000000;
      wait = &timeout;
    }
    if (ppoll(fds.data(), fds.size(), wait, &during_wait) < 0) {
      // A caught signal ends the wait. Starting the round again lets the loop condition see a stop
      // and take_signal() see SIGUSR1; the poll results are not filled in, so they must not be
      // used.
      if (errno == EINTR) continue;
      status = fail("ppoll");
      break;
    }

    input.clear();
    if (!pty->serve(fds, &input, &err)) {
      std::fprintf(stderr, "pty-peer: %s\n", err.c_str());
      status = 1;
      break;
    }
    if (pty->take_first_open()) on_first_open();
    if (!input.empty()) {
      // Recorded before it is echoed, so a client that has its echo back can count on the bytes
      // being in the file.
      if (record >= 0 && !write_all(record, input.data(), input.size())) {
        status = fail(opt.record.c_str());
        break;
      }
      if (opt.echo) pty->send(input);
    }

    if (watch_stdin && (fds[stdin_at].revents & (POLLIN | POLLHUP | POLLERR))) {
      // What arrives on standard input is thrown away; only its end or a real error stops the
      // peer. POLLHUP is tested too because a closed pipe may report it without POLLIN.
      ssize_t n = read(0, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
  }

  // Closing the master hangs the line up for whoever has the slave open.
  pty.reset();
  if (record >= 0) close(record);
  return status;
}
