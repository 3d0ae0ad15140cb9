// The floor that the protocol itself sets for one run, read from the run's
// traffic logs (-l): 20 ms before every command character, the quiet wait
// that ends each exchange (1 s, 5 s after an erase), the wake pauses of
// identification and the line time of every byte both ways at the speed
// the line ran at (10 bits a byte). Whatever a run takes beyond it is the
// tool's, the board's and the host's own time. The line time of an echo
// that comes in while the tool sleeps before its next character is counted
// as well, so the floor is a little above the strictest one (by the line
// time of the echoes: about 0.1% of a download).
//
//   protocol-floor O.LOG I.LOG [FIRST_BAUD]
//
// prints key=value lines (microseconds): floor_us, pacing_us, quiet_us,
// wake_us, line_us, and the counts they come from.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kPacingUs = 20000;
constexpr double kQuietUs = 1000000;
constexpr int kBitsPerByte = 10;
const std::string kWake = "\n\n\n\n\n\ni";

// One exchange as o.log shows it.
struct Exchange {
  std::string command;  // the characters sent one by one (empty: a reply only)
  int wait = 1;         // seconds of quiet that end it
  int32_t baud = 0;     // the speed it ran at
  int32_t next_baud = 0;  // a "dev tty0" the host follows afterwards, else 0
  size_t data = 0;      // raw bytes sent after it (a load's data)
  size_t wake = 0;      // identification: wake characters sent before it
  size_t wake_pause_ms = 0;  // and the pauses after them
};

bool read_all(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

bool starts(const std::string& s, size_t at, const std::string& with) { return s.compare(at, with.size(), with) == 0; }

// The commands of a download run in o.log, in order; false at anything else.
bool split_commands(const std::string& o, int32_t first_baud, std::vector<Exchange>* out, std::string* err) {
  size_t at = 0;
  int32_t baud = first_baud;
  for (size_t attempt = 0; starts(o, at, kWake + "\n"); ++attempt) {
    Exchange e;
    e.command = "\n";
    e.baud = baud;
    e.wake = kWake.size();
    e.wake_pause_ms = kWake.size() * attempt;
    out->push_back(e);
    at += kWake.size() + 1;
  }
  while (at < o.size()) {
    Exchange e;
    e.baud = baud;
    size_t end = std::string::npos;
    if (starts(o, at, "\ndev tty0 ")) {
      end = o.find('\n', at + 1);
      if (end != std::string::npos) {
        e.next_baud = static_cast<int32_t>(std::atol(o.c_str() + at + 10));
        ++end;
      }
    } else if (starts(o, at, "i \n")) {
      end = at + 3;
    } else if (starts(o, at, "\nE ")) {
      end = o.find("\n\n\n", at + 1);
      if (end != std::string::npos) end += 3;
      e.wait = 5;
    } else if (starts(o, at, "\nL ")) {
      end = o.find('\n', at + 1);
      if (end != std::string::npos) {
        unsigned long address = 0;
        long length = 0;
        if (std::sscanf(o.c_str() + at, "\nL %li %li", &address, &length) != 2 || length < 0) end = std::string::npos;
        else e.data = static_cast<size_t>(length);
        ++end;
      }
    }
    if (end == std::string::npos || end > o.size()) {
      *err = "o.log: no command known at byte " + std::to_string(at);
      return false;
    }
    e.command = o.substr(at, end - at);
    at = end;
    out->push_back(e);
    if (e.data > 0 || starts(e.command, 0, "\nL ")) {
      if (at + e.data > o.size()) {
        *err = "o.log: a load of " + std::to_string(e.data) + " bytes ends early";
        return false;
      }
      at += e.data;
      Exchange closing;  // the reply that carries the block's CRC
      closing.baud = baud;
      out->push_back(closing);
    }
    if (e.next_baud > 0) baud = e.next_baud;
  }
  return true;
}

double line_us(size_t bytes, int32_t baud) { return bytes * kBitsPerByte * 1e6 / baud; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: protocol-floor O.LOG I.LOG [FIRST_BAUD]\n");
    return 2;
  }
  std::string o, i, err;
  if (!read_all(argv[1], &o) || !read_all(argv[2], &i)) {
    std::fprintf(stderr, "protocol-floor: cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  const int32_t first_baud = argc > 3 ? static_cast<int32_t>(std::atol(argv[3])) : 19200;
  std::vector<Exchange> exchanges;
  if (!split_commands(o, first_baud, &exchanges, &err)) {
    std::fprintf(stderr, "protocol-floor: %s\n", err.c_str());
    return 1;
  }

  double pacing = 0, quiet = 0, wake = 0, line = 0;
  size_t chars = 0, sent = 0;
  for (const Exchange& e : exchanges) {
    chars += e.command.size();
    pacing += kPacingUs * e.command.size();
    quiet += kQuietUs * e.wait;
    wake += 1000.0 * e.wake_pause_ms;
    const size_t out_bytes = e.wake + e.command.size() + e.data;
    sent += out_bytes;
    line += line_us(out_bytes, e.baud);
  }
  if (sent != o.size()) {
    std::fprintf(stderr, "protocol-floor: %zu bytes of o.log accounted for, of %zu\n", sent, o.size());
    return 1;
  }

  // What came back, at the speed of the exchanges it belongs to: where
  // the speed changes, the part of i.log at the new speed starts with the
  // echo of the first command sent at it.
  size_t from = 0, received = 0;
  for (size_t k = 0; k < exchanges.size();) {
    size_t n = k + 1;
    while (n < exchanges.size() && exchanges[n].baud == exchanges[k].baud) ++n;
    size_t to = i.size();
    if (n < exchanges.size()) {
      const size_t echo = i.find(exchanges[n].command, std::min(i.size(), from + exchanges[k].command.size()));
      if (echo != std::string::npos) to = echo;
    }
    line += line_us(to - from, exchanges[k].baud);
    received += to - from;
    from = to;
    k = n;
  }

  const double floor = pacing + quiet + wake + line;
  std::printf("floor_us=%.0f\npacing_us=%.0f\nquiet_us=%.0f\nwake_us=%.0f\nline_us=%.0f\n", floor, pacing, quiet,
              wake, line);
  std::printf("exchanges=%zu\ncommand_chars=%zu\nbytes_sent=%zu\nbytes_received=%zu\n", exchanges.size(), chars,
              sent, received);
  return 0;
}
