#include "board/board_line.h"

#include <algorithm>
#include <cstdio>

#include "board/image.h"
#include "board/outputs.h"
#include "line/notice.h"

namespace board {
namespace {

// What the host's serial driver takes before a write waits, as a tty's
// buffer does: the port's THR is free again at once, and the bytes go
// out one after the other at the line's speed. Without it the tool would
// wait out every byte's line time on its own clock, which in real time
// costs a timer wake-up a byte.
constexpr size_t kTransmitBuffer = 4096;

}  // namespace

BoardLine::BoardLine(const BoardConfig& config, std::shared_ptr<const BoardState>* state,
                     const std::vector<uint8_t>* flash)
    : config_(config), monitor_(*config.profile, config.faults, keeps_traffic(config)) {
  if (flash) monitor_.set_flash(*flash);
  // The tool's port starts where the board listens.
  tool_speeds_.push_back({0, config.profile->command_baud});
  if (state) *state = monitor_.state();
}

BoardLine::~BoardLine() { let_go(); }

bool BoardLine::let_go() {
  if (let_go_) return true;
  let_go_ = true;
  // What the tool handed over still reaches the board, as a host driver
  // drains its buffer after the program is gone.
  catch_up(to_board_.busy_until_us());
  const std::vector<std::string> failed = write_outputs(config_, *monitor_.state());
  for (const std::string& err : failed) line::notice("%s: %s", name().c_str(), err.c_str());
  std::fflush(stderr);
  return failed.empty();
}

void BoardLine::catch_up(uint64_t now_us) {
  now_us_ = std::max(now_us_, now_us);
  line::WireDirection::InFlight b{};
  while (!monitor_.unplugged() && to_board_.pop_due(now_us_, &b)) monitor_.receive(b.arrive_us, b.byte, b.baud);
  if (monitor_.unplugged() && !told_gone_) {
    told_gone_ = true;
    line::notice("%s: the line has gone (unplugged)", name().c_str());
  }
}

bool BoardLine::set_speed(int32_t baud) {
  if (baud <= 0) return false;
  catch_up(now_us_);
  line::change_speed(&tool_speeds_, now_us_, baud);
  return true;
}

void BoardLine::set_dtr(bool on) {
  if (on == dtr_) return;
  catch_up(now_us_);
  dtr_ = on;
  monitor_.set_dtr(now_us_, on);
}

size_t BoardLine::receive(uint64_t now_us, uint8_t* buf, size_t cap) {
  catch_up(now_us);
  if (told_gone_) return 0;
  return monitor_.take_output(now_us_, &tool_speeds_, buf, cap);
}

bool BoardLine::send(uint64_t now_us, uint8_t byte) {
  catch_up(now_us);
  if (told_gone_) return true;  // into a pulled cable
  if (to_board_.size() >= kTransmitBuffer) return false;
  to_board_.put(now_us_, byte, speed());
  return true;
}

uint64_t BoardLine::next_event_us(uint64_t /*now_us*/) const {
  if (told_gone_) return line::kNever;
  // A full buffer has room again when its first byte is in.
  return std::min({monitor_.next_output_us(), to_board_.next_arrival_us(), line::kNever});
}

std::unique_ptr<line::Line> open_board_line(const std::string& url, std::string* err) {
  BoardConfig config;
  if (!parse_sim_url(url, &config, err)) return nullptr;
  if (!check_outputs(config, err)) {
    *err = url + ": " + *err;
    return nullptr;
  }
  std::unique_ptr<BoardLine> line = make_board_line(config, nullptr, err);
  if (!line) *err = url + ": " + *err;
  return line;
}

std::unique_ptr<BoardLine> make_board_line(const BoardConfig& config, std::shared_ptr<const BoardState>* state,
                                           std::string* err) {
  if (config.flash.empty()) return std::make_unique<BoardLine>(config, state);
  std::vector<uint8_t> flash(config.profile->flash_size);
  if (!read_image(config.flash, &flash, err)) return nullptr;
  return std::make_unique<BoardLine>(config, state, &flash);
}

}  // namespace board
