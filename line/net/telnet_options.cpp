/*
 * Keeps a state per option for each side and decides what a received verb changes. offer and
 * request mark an option asked and send the verb; receive picks the side the verb speaks of and
 * hands its entry to take, where the asked state tells an answer from a fresh request.
 */
#include "line/net/telnet_options.h"

#include "line/net/telnet_codec.h"

namespace line::telnet {

Options::Options(std::initializer_list<uint8_t> ours, std::initializer_list<uint8_t> theirs) {
  for (uint8_t o : ours) agree_ours_[o] = true;
  for (uint8_t o : theirs) agree_theirs_[o] = true;
}

void Options::offer(uint8_t option, std::vector<uint8_t>* out) {
  if (ours_[option] != State::no) return;
  ours_[option] = State::asked;
  put_negotiation(kWill, option, out);
}

void Options::request(uint8_t option, std::vector<uint8_t>* out) {
  if (theirs_[option] != State::no) return;
  theirs_[option] = State::asked;
  put_negotiation(kDo, option, out);
}

Options::Outcome Options::take(State* s, bool agree, bool wants_on, uint8_t yes_verb, uint8_t no_verb,
                               uint8_t option, std::vector<uint8_t>* out) {
  if (wants_on) {
    switch (*s) {
      case State::yes:
        return Outcome::none;  // nothing changes: no answer
      case State::asked:
        *s = State::yes;  // the answer to our own request
        // `agree` is not looked at here: having asked for the option is consent enough.
        return Outcome::enabled;
      case State::no:
        if (!agree) {
          // The state stays no, so the same request repeated is refused again each time.
          put_negotiation(no_verb, option, out);
          return Outcome::none;
        }
        *s = State::yes;
        put_negotiation(yes_verb, option, out);
        return Outcome::enabled;
    }
  }
  switch (*s) {
    case State::no:
      return Outcome::none;
    case State::asked:
      *s = State::no;  // our request turned down
      return Outcome::refused;
    case State::yes:
      *s = State::no;
      // Turning an option off is confirmed whatever `agree` says.
      put_negotiation(no_verb, option, out);
      return Outcome::disabled;
  }
  return Outcome::none;
}

Options::Outcome Options::receive(uint8_t verb, uint8_t option, std::vector<uint8_t>* out) {
  switch (verb) {
    case kDo:
    case kDont:
      // DO and DONT speak of our side, so the answer is WILL or WONT.
      return take(&ours_[option], agree_ours_[option], verb == kDo, kWill, kWont, option, out);
    case kWill:
    case kWont:
      return take(&theirs_[option], agree_theirs_[option], verb == kWill, kDo, kDont, option, out);
    default:
      return Outcome::none;
  }
}

}  // namespace line::telnet
