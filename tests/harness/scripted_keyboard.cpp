// A test's typing on the virtual clock. Events are taken in time order (a
// script out of order is sorted, equal times keeping their order); each
// event's bytes reach the decoder at the event's own time, so an ESC and
// what follows it decode the same however late the tool first looks.
//
// A break keeps its place among the keys: the keys before it are there
// when it falls due, the keys after it only once it has been taken. Bytes
// given with a break come right after it.

#include "tests/harness/scripted_keyboard.h"

#include <algorithm>
#include <utility>

#include "platform/host/key_decoder.h"

namespace pc {
namespace {

class ScriptedKeyboard final : public Keyboard {
 public:
  explicit ScriptedKeyboard(std::vector<KeyEvent> script) : script_(std::move(script)) {
    std::stable_sort(script_.begin(), script_.end(),
                     [](const KeyEvent& a, const KeyEvent& b) { return a.at_us < b.at_us; });
  }

  bool hit(uint64_t now_us) override {
    arrive(now_us);
    return decoder_.pending(now_us);
  }

  int get(uint64_t now_us) override {
    arrive(now_us);
    return decoder_.next(now_us);
  }

  uint64_t next_event_us() const override {
    uint64_t next = next_ < script_.size() ? script_[next_].at_us : UINT64_MAX;
    return std::min(next, decoder_.deadline_us());
  }

  bool ended(uint64_t now_us) override {
    arrive(now_us);
    return ended_ && !decoder_.pending(now_us) && decoder_.queued() == 0;
  }

  bool take_break(uint64_t now_us) override {
    arrive(now_us);
    if (next_ >= script_.size() || !script_[next_].ctrl_break || script_[next_].at_us > now_us)
      return false;
    const KeyEvent& e = script_[next_++];
    feed(e);
    return true;
  }

 private:
  // Hands the decoder every key event due by `now_us`, up to the first
  // break that has not been taken.
  void arrive(uint64_t now_us) {
    while (!ended_ && next_ < script_.size() && script_[next_].at_us <= now_us && !script_[next_].ctrl_break) {
      const KeyEvent& e = script_[next_++];
      feed(e);
      ended_ = e.end_of_input;
    }
  }

  void feed(const KeyEvent& e) {
    decoder_.feed(reinterpret_cast<const uint8_t*>(e.bytes.data()), e.bytes.size(), e.at_us);
  }

  std::vector<KeyEvent> script_;
  size_t next_ = 0;
  bool ended_ = false;  // nothing after an end of input is typed
  KeyDecoder decoder_;
};

}  // namespace

std::unique_ptr<Keyboard> make_scripted_keyboard(std::vector<KeyEvent> script) {
  return std::make_unique<ScriptedKeyboard>(std::move(script));
}

}  // namespace pc
