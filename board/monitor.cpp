/*
 * Turns bytes that arrive at given times into echoes, answers and flash contents. receive takes
 * each byte as the board's speed lets it hear it, then the mode decides: command characters gather
 * into a line that run_line hands to a command, data bytes go straight into the flash. A load
 * switches to data mode and finish_load switches back; a board that has died stays dead. Replies
 * pass through send, which queues them on the transmitter with their start times, so a later step
 * can ask when the wire falls free.
 */
#include "board/monitor.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "board/crc32.h"
#include "board/description.h"
#include "board/hex8.h"

namespace board {
namespace {

// Splits at any run of white space, so "i " gives the same single word as "i", and a blank line
// gives none.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A number as the monitor reads one: decimal, 0x-hexadecimal or 0-octal,
// the whole word, within 32 bits.
bool read_u32(const std::string& word, uint32_t* out) {
  // strtoull would skip blanks and take a sign, turning "-1" into a huge number; asking for a
  // digit first rules that out.
  if (word.empty() || word[0] < '0' || word[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(word.c_str(), &end, 0);
  // errno catches what overflows 64 bits, the comparison what overflows 32. "12x" fails because
  // end stops at the x.
  if (*end != '\0' || errno != 0 || v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// Whole lines cut to the exact size: the line has 18 characters, so 20 gives one line and "lo".
std::string chatter(size_t size) {
  static const std::string kLine = "log: monitor idle\n";
  std::string out;
  while (out.size() < size) out += kLine;
  out.resize(size);
  return out;
}

// What control-bytes adds to a text of the board's.
std::string extra(const Faults& f) { return f.control_bytes ? kControlBytes : ""; }

}  // namespace

uint8_t old_image_byte(uint32_t offset) {
  // Some earlier firmware: no run of 0xFF, which would pass for erased.
  uint32_t x = offset * 2654435761u;
  // The mask clears bit 3, so no offset can give 0xFF; offset 0 gives 0x3C & 0xF7 = 0x34.
  return static_cast<uint8_t>((x >> 24) ^ (offset >> 3) ^ 0x3C) & 0xF7;
}

Monitor::Monitor(const BoardProfile& profile, const Faults& faults, bool keep_traffic)
    : profile_(profile), faults_(faults), keep_traffic_(keep_traffic), state_(std::make_shared<BoardState>()) {
  state_->board = profile_.name;
  state_->flash_base = profile_.flash_base;
  state_->flash.resize(profile_.flash_size);
  for (uint32_t i = 0; i < profile_.flash_size; ++i) state_->flash[i] = old_image_byte(i);
  state_->speed = faults_.left_at > 0 ? faults_.left_at : profile_.command_baud;
  // The history starts at time 0, so there is a speed to look up for any time before the first
  // change.
  state_->speeds.push_back({0, state_->speed});
  if (faults_.left_in_load > 0) {
    // What is left of a block at the load address: a load command's state
    // without its command.
    mode_ = Mode::data;
    load_address_ = profile_.load_address;
    load_length_ = static_cast<uint32_t>(faults_.left_in_load);
    load_crc_ = kCrc32Start;
  }
}

// attempts_ counts identify commands. With wake-after=3 the first three go unanswered and bring it
// to 3; the fourth finds the board awake.
bool Monitor::awake() const {
  if (faults_.silent || mode_ == Mode::dead) return false;
  if (faults_.wake_on_dtr && !dtr_rose_) return false;
  return attempts_ >= faults_.wake_after;
}

void Monitor::receive(uint64_t at_us, uint8_t byte, int32_t sent_baud) {
  const uint8_t heard = line::heard_as(byte, sent_baud, speed_at(at_us));
  // Recorded before the check for a silent or dead board, which therefore still shows what reached
  // it.
  if (keep_traffic_) {
    state_->received.push_back(static_cast<char>(heard));
    state_->received_at_us.push_back(at_us);
  }
  if (faults_.silent || mode_ == Mode::dead) return;
  // A byte that comes in during an erase is handled as if it came at the end of it.
  const uint64_t t = std::max(at_us, busy_until_us_);
  if (mode_ == Mode::data) {
    data_byte(t, heard);
  } else {
    command_char(t, heard);
  }
}

void Monitor::set_dtr(uint64_t at_us, bool on) {
  state_->dtr_changes.push_back({at_us, on});
  // dtr_ starts out true, so a rise needs a drop before it. Only the first rise wakes the board;
  // later ones must not wipe a half-typed line.
  if (on && !dtr_ && faults_.wake_on_dtr && !dtr_rose_) {
    dtr_rose_ = true;
    line_.clear();  // it comes up fresh
    line_too_long_ = false;
  }
  dtr_ = on;
}

size_t Monitor::take_output(uint64_t now_us, const std::vector<line::SpeedChange>* listener, uint8_t* buf,
                            size_t cap) {
  return out_.take(now_us, listener, buf, cap);
}

void Monitor::command_char(uint64_t t, uint8_t c) {
  const bool end = c == '\n' || c == '\r';
  // The echo is queued before the line runs, so it comes ahead of the answer. A "\r\n" from the
  // far end ends two lines, the second one empty.
  if (awake() && !faults_.no_echo) send(t, c == '\r' ? std::string("\r\n") : std::string(1, static_cast<char>(c)));
  if (!end) {
    // The 257th character marks the line as too long; it is then refused whole at its end and
    // never run cut short.
    if (line_.size() < kMaxCommandLine) line_.push_back(static_cast<char>(c));
    else line_too_long_ = true;
    return;
  }
  std::string line;
  line.swap(line_);
  if (line_too_long_) {
    line_too_long_ = false;
    if (awake()) answer(t, "line too long\n");
    return;
  }
  run_line(t, line);
}

void Monitor::run_line(uint64_t t, const std::string& line) {
  const std::vector<std::string> args = words(line);
  const bool identify_command = args.size() == 1 && args[0] == "i";
  if (!awake()) {
    // Asleep, it still counts the attempts to wake it.
    if (identify_command) ++attempts_;
    return;
  }
  // Goes through send, not answer, so an empty line brings no chatter.
  if (args.empty()) return send(t, faults_.no_prompt ? "" : kPrompt);
  if (identify_command) {
    ++attempts_;
    return identify(t);
  }
  if (args[0] == "dev") return change_line(t, args);
  if (args[0] == "E") return erase(t, args);
  if (args[0] == "L") return load(t, args);
  answer(t, "unknown command; the commands are: i, dev tty0 RATE 8N1, E ADDRESS, L ADDRESS LENGTH\n");
}

void Monitor::identify(uint64_t t) { answer(t, describe_board(profile_, faults_)); }

void Monitor::change_line(uint64_t t, const std::vector<std::string>& args) {
  uint32_t rate = 0;
  // The upper bound keeps the cast to int32_t below within range.
  if (args.size() != 4 || args[1] != "tty0" || !read_u32(args[2], &rate) || rate == 0 || rate > INT32_MAX)
    return answer(t, "usage: dev tty0 RATE 8N1\n");
  const std::string said = "tty0: " + args[2] + " baud";
  if (args[3] != "8N1") return answer(t, said + ", " + args[3] + " not supported\n");
  const auto& rates = profile_.load_rates;
  const int32_t baud = static_cast<int32_t>(rate);
  // The command speed counts as listed even if the load rates lack it.
  const bool listed = baud == profile_.command_baud || std::find(rates.begin(), rates.end(), baud) != rates.end();
  if (!listed || faults_.refuse_rates.count(baud)) return answer(t, said + " not supported\n");
  answer(t, said + ", 8N1\n");
  if (faults_.stay_slow) return;
  // The answer goes out at the old speed; the line changes behind it.
  line::change_speed(&state_->speeds, out_.busy_until_us(), baud);
  // speed holds the new rate at once; speeds tells from when it applies.
  state_->speed = baud;
}

bool Monitor::in_flash(uint32_t address, uint32_t length) const {
  if (address < profile_.flash_base) return false;
  const uint32_t offset = address - profile_.flash_base;
  // Subtracting avoids an address sum that wraps past 32 bits. In a flash of 0x100000 bytes,
  // offset 0xFFFF0 takes 16 bytes but not 17.
  return offset < profile_.flash_size && length <= profile_.flash_size - offset;
}

void Monitor::erase(uint64_t t, const std::vector<std::string>& args) {
  uint32_t address = 0;
  if (args.size() != 2 || !read_u32(args[1], &address)) return answer(t, "E: error: usage: E ADDRESS\n");
  const uint32_t last = profile_.flash_base + profile_.flash_size - 1;
  if (!in_flash(address, 1))
    return answer(t, "E: error: " + hex8(address) + " is outside the flash (" + hex8(profile_.flash_base) +
                         "-" + hex8(last) + ")\n");
  // Integer division rounds down to the block's start: with blocks of 0x8000, offset 0x8FE00
  // becomes 17 * 0x8000 = 0x88000.
  const uint32_t offset = (address - profile_.flash_base) / profile_.block_size * profile_.block_size;
  const uint32_t first = profile_.flash_base + offset;
  const std::string block = hex8(first) + "-" + hex8(first + profile_.block_size - 1);
  // Erasing holds the monitor: what comes in meanwhile waits.
  const uint64_t erase_us = faults_.erase_ms > 0 ? uint64_t{1000} * static_cast<uint32_t>(faults_.erase_ms) : profile_.erase_us;
  busy_until_us_ = t + erase_us;
  // A failed erase takes just as long but leaves the flash as it was.
  if (faults_.erase_error) return answer(busy_until_us_, "E: error: block " + block + " did not erase\n");
  std::fill_n(state_->flash.begin() + offset, profile_.block_size, uint8_t{0xFF});
  answer(busy_until_us_, "erased " + block + "\n");
}

void Monitor::load(uint64_t t, const std::vector<std::string>& args) {
  uint32_t address = 0, length = 0;
  if (args.size() != 3 || !read_u32(args[1], &address) || !read_u32(args[2], &length))
    return answer(t, "Error: usage: L ADDRESS LENGTH\n");
  if (faults_.load_error) return answer(t, "Error: the flash is write-protected" + extra(faults_) + "\n");
  if (!in_flash(address, length))
    return answer(t, "Error: " + hex8(address) + " and " + std::to_string(length) +
                         " bytes do not fit the flash (" + hex8(profile_.flash_base) + "-" +
                         hex8(profile_.flash_base + profile_.flash_size - 1) + ")\n");
  // No prompt here: the next bytes are data, not a command.
  answer(t, "ready\n", false);
  mode_ = Mode::data;
  load_address_ = address;
  load_length_ = length;
  load_stored_ = 0;
  load_index_ = 0;
  load_crc_ = kCrc32Start;
  // Without data no byte would ever arrive to end the load, so it ends here.
  if (length == 0) finish_load(out_.busy_until_us() + kEmptyLoadCrcDelayUs);
}

void Monitor::data_byte(uint64_t t, uint8_t c) {
  // The index counts dropped bytes too, load_stored_ does not; after a drop the load therefore
  // waits for one byte more than the far end sent.
  const int64_t index = load_index_++;
  if (index == 0) ++loads_with_data_;
  if (index == faults_.drop_byte) return;  // lost on the way in
  // Counted over all loads: with 100, a hundred bytes are taken and the next one kills the board.
  if (faults_.die_after >= 0 && data_taken_ >= faults_.die_after) {
    mode_ = Mode::dead;
    return;
  }
  if (faults_.unplug_after >= 0 && data_taken_ >= faults_.unplug_after) {
    mode_ = Mode::dead;
    unplugged_ = true;
    return;
  }
  ++data_taken_;
  // Flipped before it is programmed, so the flash and the CRC agree on the wrong byte.
  if (index == faults_.flip_bit || (index == 0 && loads_with_data_ <= faults_.flaky)) c ^= 0x01;
  const uint32_t address = load_address_ + load_stored_++;
  uint8_t& cell = state_->flash[address - profile_.flash_base];
  cell &= c;  // programming only clears bits
  // The CRC of what the flash holds now, read back: on erased flash that
  // is the byte received.
  load_crc_ = crc32_step(load_crc_, cell);
  if (address % 64 == 0 && !faults_.no_flow)
    send(t + uint64_t{1000} * static_cast<uint32_t>(faults_.late_flow_ms), std::string(1, static_cast<char>(kFlowByte)));
  // A flow byte may still be going out; the gap counts from its end.
  if (load_stored_ == load_length_) finish_load(std::max(t, out_.busy_until_us()) + kCrcGapUs);
}

void Monitor::finish_load(uint64_t t) {
  mode_ = Mode::command;
  if (faults_.no_crc) return answer(t, "done\n");
  const std::string warning = faults_.control_bytes ? std::string("error: flash warm") + kControlBytes + "\n" : "";
  answer(t, warning + "CRC: " + hex8(crc32_final(load_crc_)) + "\n");
}

void Monitor::answer(uint64_t t, const std::string& text, bool prompt) {
  std::string out;
  for (char c : text) {
    if (c == '\n' && faults_.crlf) out += '\r';
    out += c;
  }
  if (prompt && !faults_.no_prompt) out += kPrompt;
  // Added after the line ends were converted, so chatter keeps its bare newlines, and it follows
  // the prompt.
  out += chatter(static_cast<size_t>(faults_.flood));
  send(t, out);
}

void Monitor::send(uint64_t t, const std::string& bytes) {
  if (!awake()) return;
  for (unsigned char c : bytes) {
    const uint64_t start = out_.next_start_us(t);
    // The speed is looked up for each byte's own start, since a queued byte may begin after a
    // change of speed.
    out_.put(start, c, speed_at(start));
    if (!keep_traffic_) continue;
    state_->sent.push_back(static_cast<char>(c));
    state_->sent_at_us.push_back(start);
  }
}

}  // namespace board
