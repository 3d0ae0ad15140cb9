// The simulated board as an in-process line, on the machine's clock:
// every call brings the time, bytes cross at their line time each way, and
// a byte sent at one speed and heard at another arrives garbled. The
// machine wakes at next_event_us (in virtual time it jumps there).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/board_config.h"
#include "board/board_state.h"
#include "board/monitor.h"
#include "line/line.h"
#include "line/wire.h"

namespace board {

class BoardLine final : public line::Line {
 public:
  // The board `config` names (its profile must be set). *state, when
  // given, receives a handle on what the board keeps, which stays good
  // after the line is gone.
  // `flash`, when given, is what the flash holds at the start.
  explicit BoardLine(const BoardConfig& config, std::shared_ptr<const BoardState>* state = nullptr,
                     const std::vector<uint8_t>* flash = nullptr);
  // Writes the image and the trace the config names, unless let_go has.
  ~BoardLine() override;
  BoardLine(const BoardLine&) = delete;
  BoardLine& operator=(const BoardLine&) = delete;

  int32_t speed() const override { return line::speed_at(tool_speeds_, UINT64_MAX); }
  bool set_speed(int32_t baud) override;
  line::LineFormat format() const override { return {}; }
  bool dtr() const override { return dtr_; }
  void set_dtr(bool on) override;
  size_t receive(uint64_t now_us, uint8_t* buf, size_t cap) override;
  bool send(uint64_t now_us, uint8_t byte) override;
  uint64_t next_event_us(uint64_t now_us) const override;
  bool gone() const override { return told_gone_; }
  bool wants_virtual_clock() const override { return config_.virtual_time; }
  std::string name() const override { return "sim://" + std::string(config_.profile->name); }
  bool let_go() override;
  std::string note_name() const override { return config_.notes ? name() : std::string(); }

 private:
  // Hands the board every byte that has reached it by `now_us`.
  void catch_up(uint64_t now_us);

  BoardConfig config_;
  Monitor monitor_;
  std::vector<line::SpeedChange> tool_speeds_;  // the tool's end of the cable
  bool dtr_ = true;
  line::WireDirection to_board_;
  uint64_t now_us_ = 0;  // the latest time a call brought
  bool let_go_ = false;  // the outputs have been written
  bool told_gone_ = false;  // the line has been pulled, and said so
};

// Opens sim://BOARD[?options] as a line; null and a message in *err when
// the address is bad or its image cannot be written.
std::unique_ptr<line::Line> open_board_line(const std::string& url, std::string* err);
// The board `config` names, its flash read first where it names one
// (flash=); null and a message in *err when that cannot be read.
std::unique_ptr<BoardLine> make_board_line(const BoardConfig& config, std::shared_ptr<const BoardState>* state,
                                           std::string* err);

}  // namespace board
