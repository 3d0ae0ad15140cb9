// Which Telnet options are on, each side for itself, and the answers that
// keep both ends agreed (RFC 854 and 855, with the loop-free rules of RFC
// 1143: a request is answered only when it changes something, and an
// answer to our own request is taken as that, not answered again).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace line::telnet {

class Options {
 public:
  // `ours`: options this side will do when asked (WILL); `theirs`: options
  // it lets the other side do (DO). Everything else is refused.
  Options(std::initializer_list<uint8_t> ours, std::initializer_list<uint8_t> theirs);

  // Asks to do `option` ourselves (IAC WILL) / the other side to do it
  // (IAC DO), unless it is on or asked already.
  void offer(uint8_t option, std::vector<uint8_t>* out);
  void request(uint8_t option, std::vector<uint8_t>* out);

  // What a received negotiation did to the option it names.
  enum class Outcome { none, enabled, disabled, refused };
  // Takes IAC `verb` `option` from the other side and puts any answer in *out.
  Outcome receive(uint8_t verb, uint8_t option, std::vector<uint8_t>* out);

  bool ours_on(uint8_t option) const { return ours_[option] == State::yes; }

 private:
  enum class State : uint8_t { no, yes, asked };
  // One side of one option: `agree` whether we accept it, `yes_verb` and
  // `no_verb` what we answer with (WILL/WONT for ours, DO/DONT for theirs).
  static Outcome take(State* s, bool agree, bool wants_on, uint8_t yes_verb, uint8_t no_verb, uint8_t option,
                      std::vector<uint8_t>* out);

  std::array<State, 256> ours_{};
  std::array<State, 256> theirs_{};
  std::array<bool, 256> agree_ours_{};
  std::array<bool, 256> agree_theirs_{};
};

}  // namespace line::telnet
