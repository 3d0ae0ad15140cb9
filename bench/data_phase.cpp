// How fast the data of each block crossed the line, from the board's side:
// reads a vantrel-board --trace and, for each load ("L ADDRESS LENGTH"),
// takes when its first and its last data byte came in, and for each flow
// byte the board sent, how long the tool took from that byte's arrival at
// its end to the start of the next data byte on the wire. Also the board's
// own time: how long each erase held it, and how long after a block's last
// byte it started its "CRC:".
//
//   data-phase TRACE
//
// prints one line a block: "block=N bytes=B span_us=S baud=R rate=F", F
// being the share of the line rate at the board's speed, then
// "pauses=P pause_mean_us=A pause_median_us=M pause_p99_us=Q pause_max_us=X"
// and "erases=E erase_us=T crc_waits=C crc_wait_us=W" (sums).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kBitsPerByte = 10;
constexpr unsigned kFlowByte = '.';

struct Event {
  unsigned long long t;
  bool in;
  unsigned byte;
};

double byte_us(long baud) { return kBitsPerByte * 1e6 / static_cast<double>(baud); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t at = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: data-phase TRACE\n");
    return 2;
  }
  FILE* f = std::fopen(argv[1], "r");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<Event> events;
  unsigned long long t = 0;
  char dir = 0;
  unsigned byte = 0;
  while (std::fscanf(f, "%llu %c %x", &t, &dir, &byte) == 3) events.push_back({t, dir == 'r', byte});
  std::fclose(f);

  long baud = 19200;  // the board's command speed, until a "dev tty0" says otherwise
  std::string line;
  long data_left = 0;
  int block = 0;
  unsigned long long first = 0, last = 0;
  long bytes = 0;
  // A flow byte sent and not yet followed by data: when it reached the tool.
  double flow_arrived = -1;
  std::vector<double> pauses;
  // The board's own time: from an erase command's end, and from a block's
  // last byte, to the board's next answer.
  long long erase_from = -1, crc_from = -1;
  long long erase_us = 0, crc_wait_us = 0;
  int erases = 0, crc_waits = 0;
  for (const Event& e : events) {
    if (!e.in) {
      if (erase_from >= 0 && static_cast<long long>(e.t) > erase_from) {
        erase_us += static_cast<long long>(e.t) - erase_from;
        ++erases;
        erase_from = -1;
      }
      if (crc_from >= 0 && e.byte == 'C') {
        crc_wait_us += static_cast<long long>(e.t) - crc_from;
        ++crc_waits;
        crc_from = -1;
      }
      if (data_left > 0 && e.byte == kFlowByte) flow_arrived = static_cast<double>(e.t) + byte_us(baud);
      continue;
    }
    if (data_left > 0) {
      if (bytes == 0) first = e.t;
      last = e.t;
      ++bytes;
      if (flow_arrived >= 0) {
        // Its last bit came in at e.t; it started one byte time before.
        pauses.push_back(static_cast<double>(e.t) - byte_us(baud) - flow_arrived);
        flow_arrived = -1;
      }
      if (--data_left == 0) {
        const double span = static_cast<double>(last - first);
        const double ideal = static_cast<double>(bytes - 1) * byte_us(baud);
        std::printf("block=%d bytes=%ld span_us=%.0f baud=%ld rate=%.4f\n", block, bytes, span, baud,
                    span > 0 ? ideal / span : 1.0);
        flow_arrived = -1;
        crc_from = static_cast<long long>(e.t);
      }
      continue;
    }
    if (e.byte != '\n' && e.byte != '\r') {
      line.push_back(static_cast<char>(e.byte));
      continue;
    }
    std::istringstream words(line);
    line.clear();
    std::string w0, w1, w2, w3;
    words >> w0 >> w1 >> w2 >> w3;
    if (w0 == "dev" && w1 == "tty0" && w3 == "8N1") {
      baud = std::atol(w2.c_str());  // the board answers first, then changes
    } else if (w0 == "E" && !w1.empty()) {
      erase_from = static_cast<long long>(e.t);  // its echo goes at once; the answer after the erase
    } else if (w0 == "L" && !w2.empty()) {
      data_left = std::strtol(w2.c_str(), nullptr, 0);
      bytes = 0;
      ++block;
    }
  }
  double sum = 0;
  for (double p : pauses) sum += p;
  std::printf("pauses=%zu pause_mean_us=%.0f pause_median_us=%.0f pause_p99_us=%.0f pause_max_us=%.0f\n",
              pauses.size(), pauses.empty() ? 0.0 : sum / static_cast<double>(pauses.size()),
              percentile(pauses, 0.5), percentile(pauses, 0.99), percentile(pauses, 1.0));
  std::printf("erases=%d erase_us=%lld crc_waits=%d crc_wait_us=%lld\n", erases, erase_us, crc_waits, crc_wait_us);
  return 0;
}
