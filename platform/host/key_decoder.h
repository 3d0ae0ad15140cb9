// Turns the bytes a terminal sends into PC key codes, as getch gives them:
// a character code 1 to 255, or 0 and then a scan code for a key without
// one (ESC x is ALT-X: 0, 0x2D; ESC [ A is up: 0, 0x48). No I/O: the caller
// feeds bytes and passes the time in, so the same decoder serves the real
// console and scripted keyboards on the virtual clock.
//
// Choices where a terminal and a PC disagree:
// - A 0x00 byte (Ctrl-Space, Ctrl-@) is 0 then 0x03, the PC's Ctrl-2, so it
//   can never pair up with the next byte as the second half of a code.
// - ESC ESC is the Escape key, and the second ESC starts afresh.
// - ESC followed by a byte that has no ALT code is the Escape key and then
//   that byte. ESC O left alone is ALT-O; ESC [ left alone is dropped.
// - An unknown but complete sequence gives nothing; one broken off by a
//   byte that cannot belong to it is dropped and that byte is taken as new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace pc {

// How long an ESC waits for the rest of a sequence before it is the Escape
// key on its own; an unfinished sequence that stalls this long is dropped.
// Terminals send a sequence in one write, a person cannot type that fast.
inline constexpr uint64_t kEscTimeoutUs = 25000;

class KeyDecoder {
 public:
  enum class Mode {
    kTerminal,    // escape sequences decoded
    kPlainBytes,  // every byte a key as it stands (input that is no terminal)
  };

  explicit KeyDecoder(Mode mode = Mode::kTerminal) : mode_(mode) {}

  // Bytes that arrived at `now_us`.
  void feed(const uint8_t* bytes, size_t n, uint64_t now_us);
  // The next key code, or -1 when none is ready at `now_us` (also while an
  // ESC may still be the start of a sequence).
  int next(uint64_t now_us);
  // Whether `next(now_us)` would give a key.
  bool pending(uint64_t now_us);

  // Codes decoded and waiting; a half-received sequence is not counted.
  size_t queued() const { return out_.size(); }
  // When a half-received sequence runs out of time, or UINT64_MAX.
  uint64_t deadline_us() const;

 private:
  enum class State { kGround, kEsc, kCsi, kSs3, kLinuxFn };

  void take(uint8_t b, uint64_t now_us);
  void take_ground(uint8_t b, uint64_t now_us);
  void take_csi(uint8_t b, uint64_t now_us);
  void take_ss3(uint8_t b, uint64_t now_us);
  void finish_csi(uint8_t final_byte);
  void finish_ss3(uint8_t final_byte);
  void expire(uint64_t now_us);
  void put_scan(uint8_t scan);

  Mode mode_;
  std::deque<uint8_t> out_;
  State state_ = State::kGround;
  uint64_t last_us_ = 0;  // when the sequence being read last grew
  // The sequence being read: its first number, whether the first number is
  // still being read, whether it had anything after its introducer, and
  // whether it holds a private marker or an intermediate byte.
  uint32_t first_ = 0;
  bool in_first_ = true;
  bool any_ = false;
  bool odd_ = false;
};

}  // namespace pc
