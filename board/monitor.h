// The board's monitor program, without a clock of its own: bytes come in
// with the time their last bit reached the board, the far end's DTR with
// the time it changed, and every answer goes out as timed bytes on the
// board's own transmitter. Whoever drives it (an in-process line, the pty
// server) hands it events in the order they happened.
//
// It echoes every command character, and answers
//   i                 the board's description
//   dev tty0 N 8N1    a new speed, taken once the answer has left the wire,
//                     or "not supported"
//   E ADDRESS         erases the block that holds ADDRESS (sets it to 0xFF)
//   L ADDRESS LENGTH  "ready", then takes LENGTH raw bytes into the flash,
//                     a flow byte after each byte whose address is a
//                     multiple of 64, and "CRC: 0x%08x" of the block
// Flash keeps its old contents until erased, and programming can only
// clear bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/board_state.h"
#include "board/faults.h"
#include "board/profiles.h"
#include "line/wire.h"

namespace board {

inline constexpr uint8_t kFlowByte = '.';
// Between the last byte of a load (or its flow byte) and "CRC:": the far
// end empties its receive buffer right after a flow byte, and must not
// throw the CRC away with it.
inline constexpr uint64_t kCrcGapUs = 20'000;
// A load of no bytes has nothing to wait for; its CRC comes this long
// after "ready", once the far end has stopped reading that answer and
// waits for the next.
inline constexpr uint64_t kEmptyLoadCrcDelayUs = 1'500'000;
inline constexpr size_t kMaxCommandLine = 256;
inline constexpr const char* kPrompt = "> ";

// What the flash holds before anything is erased: an old image.
uint8_t old_image_byte(uint32_t offset);

class Monitor {
 public:
  // `keep_traffic`: every byte both ways goes into the state with its time.
  Monitor(const BoardProfile& profile, const Faults& faults, bool keep_traffic = true);

  // A byte whose last bit reached the board at `at_us`, sent at
  // `sent_baud`: heard garbled when that is not the board's speed then.
  void receive(uint64_t at_us, uint8_t byte, int32_t sent_baud);
  // The far end's DTR changed at `at_us`.
  void set_dtr(uint64_t at_us, bool on);

  // What the board has sent that has fully arrived by `now_us`, as a
  // receiver running at `listener`'s speeds hears it (null: as sent).
  size_t take_output(uint64_t now_us, const std::vector<line::SpeedChange>* listener, uint8_t* buf,
                     size_t cap);
  // When the next byte the board sends arrives, or UINT64_MAX.
  uint64_t next_output_us() const { return out_.next_arrival_us(); }

  // The board's speed at `t_us`.
  int32_t speed_at(uint64_t t_us) const { return line::speed_at(state_->speeds, t_us); }
  std::shared_ptr<const BoardState> state() const { return state_; }
  // Before the first byte: the flash holds `flash` (its size) instead of
  // the old image.
  void set_flash(const std::vector<uint8_t>& flash) { state_->flash = flash; }
  const BoardProfile& profile() const { return profile_; }
  // The line has been pulled (unplug-after): nothing crosses it any more.
  bool unplugged() const { return unplugged_; }

 private:
  enum class Mode { command, data, dead };

  bool awake() const;
  void command_char(uint64_t t, uint8_t c);
  void run_line(uint64_t t, const std::string& line);
  void identify(uint64_t t);
  void change_line(uint64_t t, const std::vector<std::string>& args);
  void erase(uint64_t t, const std::vector<std::string>& args);
  void load(uint64_t t, const std::vector<std::string>& args);
  void data_byte(uint64_t t, uint8_t c);
  void finish_load(uint64_t t);

  // An answer: `text` with its line ends made the board's, then the
  // prompt unless told otherwise, then any chatter.
  void answer(uint64_t t, const std::string& text, bool prompt = true);
  void send(uint64_t t, const std::string& bytes);
  bool in_flash(uint32_t address, uint32_t length) const;

  BoardProfile profile_;
  Faults faults_;
  bool keep_traffic_;
  std::shared_ptr<BoardState> state_;
  line::WireDirection out_;
  Mode mode_ = Mode::command;
  uint64_t busy_until_us_ = 0;  // erasing: input waits until then
  bool dtr_ = true;
  bool dtr_rose_ = false;
  int64_t attempts_ = 0;        // identify commands heard so far
  std::string line_;
  bool line_too_long_ = false;
  // The load under way.
  uint32_t load_address_ = 0;
  uint32_t load_length_ = 0;
  uint32_t load_stored_ = 0;
  int64_t load_index_ = 0;      // data bytes of this load that came over the wire
  uint32_t load_crc_ = 0;
  bool unplugged_ = false;
  int64_t data_taken_ = 0;      // data bytes taken in all loads
  int32_t loads_with_data_ = 0; // loads whose first data byte came
};

}  // namespace board
