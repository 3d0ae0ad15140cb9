#include "platform/host/key_decoder.h"

namespace pc {
namespace {

constexpr uint8_t kEsc = 0x1B;

// PC scan codes (XT set 1) of the keys a terminal sends sequences for.
constexpr uint8_t kUp = 0x48, kDown = 0x50, kRight = 0x4D, kLeft = 0x4B;
constexpr uint8_t kHome = 0x47, kEnd = 0x4F, kPageUp = 0x49, kPageDown = 0x51;
constexpr uint8_t kInsert = 0x52, kDelete = 0x53;
constexpr uint8_t kF1 = 0x3B, kF6 = 0x40, kF11 = 0x85, kF12 = 0x86;
constexpr uint8_t kShiftTab = 0x0F;
constexpr uint8_t kCtrl2 = 0x03;  // what the PC gives for Ctrl-@
constexpr uint8_t kAltO = 0x18;

// The scan code of ALT and `b`, or 0 when the PC has none for it.
uint8_t alt_scan(uint8_t b) {
  static constexpr uint8_t kLetters[26] = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // a-m
      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // n-z
  };
  if (b >= 'a' && b <= 'z') return kLetters[b - 'a'];
  if (b >= 'A' && b <= 'Z') return kLetters[b - 'A'];
  // The BIOS numbers ALT with the top row from 1 across to =.
  if (b >= '1' && b <= '9') return static_cast<uint8_t>(0x78 + (b - '1'));
  if (b == '0') return 0x81;
  if (b == '-') return 0x82;
  if (b == '=') return 0x83;
  return 0;
}

// The key of ESC [ n ~, or 0.
uint8_t tilde_scan(uint32_t n) {
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kInsert;
    case 3: return kDelete;
    case 4: case 8: return kEnd;
    case 5: return kPageUp;
    case 6: return kPageDown;
    case 23: return kF11;
    case 24: return kF12;
    default: break;
  }
  if (n >= 11 && n <= 15) return static_cast<uint8_t>(kF1 + (n - 11));
  if (n >= 17 && n <= 21) return static_cast<uint8_t>(kF6 + (n - 17));
  return 0;
}

// The key of a final byte that CSI and SS3 share (cursor keys, F1-F4), or 0.
uint8_t cursor_scan(uint8_t final_byte) {
  switch (final_byte) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': case 'Q': case 'R': case 'S': return static_cast<uint8_t>(kF1 + (final_byte - 'P'));
    default: return 0;
  }
}

// The character of a keypad key in application mode (ESC O p is 0), or 0.
uint8_t keypad_char(uint8_t final_byte) {
  if (final_byte >= 'p' && final_byte <= 'y') return static_cast<uint8_t>('0' + (final_byte - 'p'));
  switch (final_byte) {
    case 'M': return '\r';
    case 'X': return '=';
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    default: return 0;
  }
}

bool is_final(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool is_param(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }

}  // namespace

void KeyDecoder::feed(const uint8_t* bytes, size_t n, uint64_t now_us) {
  // What was left waiting may have run out before these bytes came.
  expire(now_us);
  for (size_t i = 0; i < n; ++i) take(bytes[i], now_us);
}

int KeyDecoder::next(uint64_t now_us) {
  expire(now_us);
  if (out_.empty()) return -1;
  int code = out_.front();
  out_.pop_front();
  return code;
}

bool KeyDecoder::pending(uint64_t now_us) {
  expire(now_us);
  return !out_.empty();
}

uint64_t KeyDecoder::deadline_us() const {
  if (state_ == State::kGround) return UINT64_MAX;
  return last_us_ > UINT64_MAX - kEscTimeoutUs ? UINT64_MAX : last_us_ + kEscTimeoutUs;
}

void KeyDecoder::put_scan(uint8_t scan) {
  out_.push_back(0);
  out_.push_back(scan);
}

void KeyDecoder::expire(uint64_t now_us) {
  if (state_ == State::kGround || now_us < deadline_us()) return;
  if (state_ == State::kEsc) out_.push_back(kEsc);
  if (state_ == State::kSs3 && !any_) put_scan(kAltO);
  state_ = State::kGround;
}

void KeyDecoder::take(uint8_t b, uint64_t now_us) {
  switch (state_) {
    case State::kGround:
      take_ground(b, now_us);
      return;
    case State::kEsc:
      if (b == '[' || b == 'O') {
        state_ = b == '[' ? State::kCsi : State::kSs3;
        first_ = 0;
        in_first_ = true;
        any_ = false;
        odd_ = false;
        last_us_ = now_us;
        return;
      }
      state_ = State::kGround;
      if (uint8_t scan = alt_scan(b)) {
        put_scan(scan);
        return;
      }
      out_.push_back(kEsc);
      take_ground(b, now_us);
      return;
    case State::kCsi:
      take_csi(b, now_us);
      return;
    case State::kSs3:
      take_ss3(b, now_us);
      return;
    case State::kLinuxFn:
      // ESC [ [ A to E: the Linux console's F1 to F5.
      if (is_final(b)) {
        state_ = State::kGround;
        if (b >= 'A' && b <= 'E') put_scan(static_cast<uint8_t>(kF1 + (b - 'A')));
        return;
      }
      state_ = State::kGround;
      take_ground(b, now_us);
      return;
  }
}

void KeyDecoder::take_ground(uint8_t b, uint64_t now_us) {
  if (b == 0) {
    put_scan(kCtrl2);
    return;
  }
  if (b == kEsc && mode_ == Mode::kTerminal) {
    state_ = State::kEsc;
    last_us_ = now_us;
    return;
  }
  out_.push_back(b);
}

void KeyDecoder::take_csi(uint8_t b, uint64_t now_us) {
  last_us_ = now_us;
  if (b == '[' && !any_) {
    state_ = State::kLinuxFn;
    return;
  }
  if (is_final(b)) {
    state_ = State::kGround;
    if (!odd_) finish_csi(b);
    return;
  }
  if (is_param(b) || is_intermediate(b)) {
    any_ = true;
    if (b >= '0' && b <= '9') {
      // Capped: a run of digits must not wrap into a known number.
      if (in_first_ && first_ < 10000) first_ = first_ * 10 + static_cast<uint32_t>(b - '0');
    } else if (b == ';' || b == ':') {
      in_first_ = false;
    } else {
      odd_ = true;  // a private marker (<=>?) or an intermediate: not a key we know
    }
    return;
  }
  // A control or 8-bit byte cannot be part of the sequence: drop what came
  // so far and take the byte on its own.
  state_ = State::kGround;
  take_ground(b, now_us);
}

void KeyDecoder::take_ss3(uint8_t b, uint64_t now_us) {
  last_us_ = now_us;
  if (is_final(b)) {
    state_ = State::kGround;
    if (!odd_) finish_ss3(b);
    return;
  }
  if (is_param(b)) {
    // Older xterms put a modifier here (ESC O 5 P); the key stays the same.
    any_ = true;
    if (b > '9' && b != ';') odd_ = true;
    return;
  }
  // ESC O and then something that ends it: ALT-O was typed.
  state_ = State::kGround;
  if (!any_) put_scan(kAltO);
  take_ground(b, now_us);
}

void KeyDecoder::finish_csi(uint8_t final_byte) {
  if (final_byte == '~') {
    if (uint8_t scan = tilde_scan(first_)) put_scan(scan);
    return;
  }
  if (final_byte == 'Z') {
    put_scan(kShiftTab);
    return;
  }
  // Modifier parameters (ESC [ 1 ; 5 A) leave the base key.
  if (uint8_t scan = cursor_scan(final_byte)) put_scan(scan);
}

void KeyDecoder::finish_ss3(uint8_t final_byte) {
  if (uint8_t scan = cursor_scan(final_byte)) {
    put_scan(scan);
    return;
  }
  if (uint8_t c = keypad_char(final_byte)) out_.push_back(c);
}

}  // namespace pc
