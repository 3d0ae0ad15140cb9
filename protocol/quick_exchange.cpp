#include "protocol/quick_exchange.h"

#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "line/frame.h"
#include "platform/pc.h"
#include "protocol/exchange.h"
#include "protocol/reply_char.h"
#include "record/run_state.h"
#include "report/time_spent.h"
#include "serial/baud_rate.h"
#include "serial/com_port.h"
#include "serial/wait_product.h"

namespace {

QuickLearned& quick_learned = run_state.quick_learned;

constexpr int kPauseSteps = kCharPause / pc::kStepUs;  // the pause before a command character, in steps
constexpr int kGuardChars = 3;         // the quiet that ends an answer: at least this many character times
constexpr int kGuardUnknownMs = 20;    // where the port's speed cannot be read

// How long an erase may hold the monitor: a slow flash chip takes
// seconds for a block, and one that has not ended within this never will.
constexpr int64_t kEraseLimitUs = 60'000'000;

bool opens_with(const char* command, char letter) {
  return command[0] == '\n' && command[1] == letter && command[2] == ' ';
}
// The load command of a block with bytes: the monitor answers it by taking
// raw data, not with its prompt. A load of no bytes it answers as any
// other command, in its own time: with the block's CRC and its prompt.
bool is_load(const char* command) {
  if (!opens_with(command, 'L')) return false;
  const size_t length = std::strlen(command);
  return std::strcmp(command + length - 3, " 0\n") != 0;
}
// The erase command: its line's end sets the monitor erasing, silent until
// the block is erased; it then answers, and ends with its prompt.
bool is_erase(const char* command) { return opens_with(command, 'E'); }

// Whether the learned prompt stands at `at`.
bool prompt_at(const char* at) {
  return std::memcmp(at, quick_learned.prompt, static_cast<size_t>(quick_learned.prompt_length)) == 0;
}

// The quiet after an answer, in 1 ms steps: a few character times at the
// port's speed `rate`, rounded up, and a step more, since the first step of
// a wait may end early on the millisecond grid.
int guard_ms_at(int32_t rate) {
  if (rate <= 0) return kGuardUnknownMs;
  return static_cast<int>((int64_t{kGuardChars} * line::kBitsPerByte * 1000 + rate - 1) / rate) + 1;
}

// One exchange under way.
class Gathering {
 public:
  Gathering(Device* device, const char* command, char* reply)
      : device_(device), command_(command), length_(static_cast<int>(std::strlen(command))), reply_(reply) {
    const char* line_end = is_erase(command) ? std::strchr(command + 1, '\n') : nullptr;
    if (line_end) erase_line_ = static_cast<int>(line_end - command) + 1;
  }

  int stored() const { return stored_; }
  bool all_sent() const { return sent_ == length_; }
  void sent_one() { ++sent_; }
  bool first() const { return sent_ == 0; }

  // The next reply byte: one already taken while watching for an echo, or
  // the next from the ring, waiting up to count × reply_timeout.
  int take(int16_t count) {
    if (ahead_ > 0) {
      --ahead_;
      return static_cast<uint8_t>(reply_[stored_]);
    }
    int byte = com_getc(device_, count);
    if (byte != -1) see(byte, stored_);
    return byte;
  }
  // The same, waiting up to `ms` milliseconds: one wait that the first
  // byte ends, so that the machine knows where it ends and never sleeps
  // past it, as it may through a run of 1 ms steps.
  int take_within_ms(int ms) {
    int byte = take(0);
    if (byte != -1) return byte;
    pc::delay_or_irq(static_cast<uint16_t>(ms));
    return take(0);
  }
  void store(int byte) { reply_[stored_++] = reply_char(byte); }
  // Once the exchange is over nothing is kept ahead: the text ends here.
  void finish() { reply_[stored_] = '\0'; }

  // The pause before the next command character: at most 20 steps of 1 ms,
  // over as soon as the echo of the character before has come. What comes
  // meanwhile is taken from the ring and kept for the reply in order.
  void pause() {
    for (int step = 0;; ++step) {
      look();
      if (echoed_ == sent_ || step == kPauseSteps) return;
      sleep_us(pc::kStepUs);
    }
  }

  // The command is out, its echo complete, and the reply ends as the
  // monitor ends an answer (or, for the load command, the monitor is
  // about to take data).
  bool answered(bool load) const {
    if (!all_sent() || echoed_ != length_ || ahead_ > 0) return false;
    if (load) return true;
    const int length = quick_learned.prompt_length;
    return stored_ >= length && prompt_at(reply_ + stored_ - length);
  }

  // An erase under way: its command's line has been echoed, and no prompt
  // has come behind it yet.
  bool erasing() const {
    if (echoed_at_ < 0) return false;
    const int end = stored_ + ahead_;
    for (int at = echoed_at_; at + quick_learned.prompt_length <= end; ++at)
      if (prompt_at(reply_ + at)) return false;
    return true;
  }

  int guard_ms() {
    if (guard_ms_ == 0) guard_ms_ = guard_ms_at(com_set_baud(device_, 0));
    return guard_ms_;
  }

 private:
  // A byte from the line, the first time it is seen: the echo of the
  // command comes in its order, among whatever else the monitor says.
  void see(int byte, int at) {
    if (echoed_ < sent_ && byte == static_cast<uint8_t>(command_[echoed_])) {
      ++echoed_;
      if (echoed_ == erase_line_) echoed_at_ = at + 1;
    }
  }
  // Takes what the ring holds, as far as the reply has room for it.
  void look() {
    while (stored_ + ahead_ < kReplyBytes) {
      int byte = com_getc(device_, 0);
      if (byte == -1) return;
      see(byte, stored_ + ahead_);
      reply_[stored_ + ahead_++] = static_cast<char>(byte);
    }
  }

  Device* device_;
  const char* command_;
  int length_;
  char* reply_;
  int stored_ = 0;
  int ahead_ = 0;    // bytes taken behind the stored ones, raw, not yet stored
  int sent_ = 0;     // command characters sent
  int echoed_ = 0;   // of them, seen echoed
  int guard_ms_ = 0;
  int erase_line_ = 0;   // of an erase command: the characters up to its line's end
  int echoed_at_ = -1;   // where the reply goes on behind that line's echo
};

// Whether `text` stands in `reply` (before `end`) as a whole line of its
// own: the answer to an empty line.
bool stands_alone(const char* reply, const char* end, const char* text, size_t length) {
  for (const char* at = reply; (at = std::strstr(at, text)) != nullptr && at + length < end; ++at) {
    const bool line_start = at == reply || at[-1] == '\n';
    const char after = at[length];
    if (line_start && (after == '\n' || after == '\r')) return true;
  }
  return false;
}

// How the monitor ends an answer, from its description: what stands
// behind the last line feed, when the monitor has also answered the wake
// text's empty lines with it, each on a line of its own.
void learn_prompt(const char* reply, int stored) {
  if (!std::strstr(reply, "Target:")) return;
  const char* end = reply + stored;
  const char* last_line = end;
  while (last_line > reply && last_line[-1] != '\n') --last_line;
  const size_t length = static_cast<size_t>(end - last_line);
  if (last_line == reply || length == 0 || length > kQuickPromptMax) return;
  std::memcpy(quick_learned.prompt, last_line, length);
  quick_learned.prompt[length] = '\0';
  if (stands_alone(reply, last_line, quick_learned.prompt, length))
    quick_learned.prompt_length = static_cast<int>(length);
}

}  // namespace

bool quick_exchanges() {
  const char* quick = std::getenv("VANTREL_QUICK");
  return quick && std::strcmp(quick, "1") == 0;
}

int quick_gather(Device* device, const char* command, int16_t count, char* reply) {
  Gathering g(device, command, reply);
  const bool quick = quick_learned.prompt_length > 0;
  const bool waits = quick_learned.monitor_waits;
  const bool load = is_load(command);
  const int64_t wait = wait_product(device->target, count);
  quick_learned.monitor_waits = false;
  quick_learned.erase_unended = false;
  reply[0] = '\0';
  const char* next = command;
  bool answered = false;
  for (;;) {
    if (*next != '\0') {
      {
        TimeOn pacing(Spent::pacing);
        if (!quick || (g.first() && !waits)) {
          sleep_us(kCharPause);
        } else if (!g.first()) {
          g.pause();
        }
      }
      com_write(device, next, 1);
      ++next;
      g.sent_one();
    }
    if (g.stored() == kReplyBytes) break;
    int byte;
    if (quick && g.answered(load)) {
      byte = g.take_within_ms(g.guard_ms());
      answered = byte == -1;
    } else {
      byte = g.take(count);
      // The monitor is silent while it erases: a whole wait without a
      // byte ends the exchange only once the erase has been answered, or
      // when it has held the monitor past the limit.
      for (int64_t waited = wait; byte == -1 && quick && wait > 0 && g.erasing(); waited += wait) {
        time_mark();  // a wait for the erase, not a quiet one
        if (waited >= kEraseLimitUs) {
          quick_learned.erase_unended = true;
          break;
        }
        byte = g.take(count);
      }
    }
    if (byte == -1) {
      time_past(Spent::quiet);
      break;
    }
    time_mark();
    g.store(byte);
  }
  g.finish();
  quick_learned.monitor_waits = answered && !load;
  if (!quick) learn_prompt(reply, g.stored());
  return g.stored();
}

bool quick_erase_unended() { return quick_learned.erase_unended; }

void quick_learn(const char* reply, int stored) {
  if (quick_learned.prompt_length == 0) learn_prompt(reply, stored);
}

bool quick_knows_prompt() { return quick_learned.prompt_length > 0; }

bool quick_would_end(const char* command, const char* reply, int stored) {
  const int length = quick_learned.prompt_length;
  if (length == 0) return false;
  // The echo comes in the command's order, among whatever else is said.
  const char* want = command;
  for (int at = 0; at < stored && *want != '\0'; ++at)
    if (reply[at] == *want) ++want;
  if (*want != '\0') return false;
  if (is_load(command)) return true;
  return stored >= length && prompt_at(reply + stored - length);
}

bool quick_load_command(const char* command) { return is_load(command); }

int64_t quick_guard_us(int32_t rate) { return int64_t{guard_ms_at(rate)} * pc::kStepUs; }
