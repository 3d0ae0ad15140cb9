// The board's fault knobs: ways it misbehaves on purpose, so that the
// tool's handling of each can be seen. The same names serve sim:// options,
// vantrel-board --fault and the tests.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace board {

struct Faults {
  bool silent = false;        // never sends a byte
  bool wake_on_dtr = false;   // silent until DTR rises
  int32_t wake_after = 0;     // silent through identify attempts 0 to N-1
  bool crlf = false;          // CR LF line ends in its answers
  std::set<int32_t> refuse_rates;  // "not supported" for these
  bool stay_slow = false;     // accepts a rate but keeps its speed
  bool erase_error = false;   // every erase fails
  int32_t erase_ms = 0;       // erasing a block takes N ms (0: the profile's own time)
  bool load_error = false;    // every load command is refused
  bool no_flow = false;       // no flow byte during a load
  int32_t late_flow_ms = 0;   // each flow byte N ms late, as behind an adapter's latency timer
  int64_t flip_bit = -1;      // data byte N of each load has a bit flipped
  int32_t flaky = 0;          // the first data byte of the first N loads has a bit flipped
  int64_t drop_byte = -1;     // data byte N of each load is lost
  int64_t die_after = -1;     // silent for good after N data bytes in all
  int64_t unplug_after = -1;  // the line itself goes after N data bytes in all
  bool no_crc = false;        // no "CRC:" after a load
  int32_t flood = 0;          // bytes of chatter after each answer
  bool nul_in_reply = false;  // NUL bytes in the description
  bool long_values = false;   // description values of 200 characters
  bool control_bytes = false; // terminal control sequences in its texts
  int32_t block_size_k = 0;   // says its blocks are N K; it still erases its own
  int64_t load_address = -1;  // gives N as its load address
  int32_t left_at = 0;        // starts at this speed, as an earlier run left it
  int32_t left_in_load = 0;   // starts in a load that still takes this many bytes
  bool no_echo = false;       // echoes nothing of what it hears
  bool no_prompt = false;     // ends its answers without its prompt
};

// What control-bytes puts into the board's texts: an OSC 52 write to the
// clipboard, a clear screen, a C1 CSI raw and as UTF-8, a backspace and a
// DEL. Nothing in it reads as a key, a line end or a list.
inline constexpr char kControlBytes[] = "\x1b]52;c;b3duZWQ=\x07\x1b[2J\x9b" "31m\xc2\x9b" "0m\x08\x7f";

// Sets the knob that `knob` names, as "NAME" or "NAME=VALUE". On a bad
// name or value, false and a message in *err that lists the valid ones.
bool set_fault(const std::string& knob, Faults* faults, std::string* err);
// Whether `name` (without "=VALUE") is a knob.
bool is_fault_name(const std::string& name);
// "silent, wake-on-dtr, wake-after=N, ...": every knob, for messages.
std::string fault_names();
// One line a knob with what it does, for --help.
std::string fault_help();
// The knobs that are set, as set_fault takes them, for messages.
std::string describe_faults(const Faults& faults);

}  // namespace board
