/*
 * One table of knobs drives the parsing, listing, help and description of faults, so a new row
 * reaches all of them. A row ties a name to a Faults field through a member pointer: set_fault
 * finds the row, checks the value by its kind and writes the field, and describe_faults walks the
 * same rows to read the fields back. Refused rates differ, as they have no member pointer and
 * collect in a set.
 */
#include "board/faults.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "board/hex8.h"

namespace board {
namespace {

// Decides how a value is read: a flag takes none, a count is decimal from 0, a rate is decimal
// from 1, and an address may also be hexadecimal.
enum class Kind { flag, count, rate, address };

// A flag row fills flag, an address row count64, a count row either count64 or count32, and a rate
// row none of them. A count row with both left null would make set_fault write through a null
// member pointer.
struct Knob {
  const char* name;
  Kind kind;
  bool Faults::*flag;
  int64_t Faults::*count64;
  int32_t Faults::*count32;
  const char* means;
};

const std::vector<Knob>& knobs() {
  // Built on the first call. The row order is the order in messages and in the help.
  static const std::vector<Knob> all = {
      {"silent", Kind::flag, &Faults::silent, nullptr, nullptr, "never answers"},
      {"wake-on-dtr", Kind::flag, &Faults::wake_on_dtr, nullptr, nullptr,
       "answers only once DTR has risen"},
      {"wake-after", Kind::count, nullptr, nullptr, &Faults::wake_after,
       "answers from identify attempt N on (counted from 0)"},
      {"crlf", Kind::flag, &Faults::crlf, nullptr, nullptr, "ends the lines of its answers in CR LF"},
      {"refuse-rate", Kind::rate, nullptr, nullptr, nullptr, "answers \"not supported\" for rate N"},
      {"stay-slow", Kind::flag, &Faults::stay_slow, nullptr, nullptr,
       "accepts a new rate but keeps its speed"},
      {"erase-error", Kind::flag, &Faults::erase_error, nullptr, nullptr, "fails every erase"},
      {"erase-ms", Kind::count, nullptr, nullptr, &Faults::erase_ms,
       "takes N ms to erase a block, as a slow flash chip does"},
      {"load-error", Kind::flag, &Faults::load_error, nullptr, nullptr,
       "refuses every load with \"Error:\""},
      {"no-flow", Kind::flag, &Faults::no_flow, nullptr, nullptr, "sends no flow byte during a load"},
      {"late-flow", Kind::count, nullptr, nullptr, &Faults::late_flow_ms,
       "sends each flow byte N ms late, as an adapter's latency timer holds it"},
      {"flip-bit", Kind::count, nullptr, &Faults::flip_bit, nullptr,
       "flips a bit of data byte N of each load (counted from 0)"},
      {"flaky", Kind::count, nullptr, nullptr, &Faults::flaky,
       "flips a bit of the first data byte of only the first N loads, as a noisy line does now and then"},
      {"drop-byte", Kind::count, nullptr, &Faults::drop_byte, nullptr,
       "loses data byte N of each load (counted from 0)"},
      {"die-after", Kind::count, nullptr, &Faults::die_after, nullptr,
       "falls silent for good after N data bytes"},
      {"unplug-after", Kind::count, nullptr, &Faults::unplug_after, nullptr,
       "the line goes after N data bytes, as a cable pulled (vantrel-board ends, hanging up its pty)"},
      {"no-crc", Kind::flag, &Faults::no_crc, nullptr, nullptr, "sends no \"CRC:\" after a load"},
      {"flood", Kind::count, nullptr, nullptr, &Faults::flood, "sends N bytes of chatter after each answer"},
      {"nul-in-reply", Kind::flag, &Faults::nul_in_reply, nullptr, nullptr,
       "puts NUL bytes into its description"},
      {"long-values", Kind::flag, &Faults::long_values, nullptr, nullptr,
       "gives description values of 200 characters"},
      {"control-bytes", Kind::flag, &Faults::control_bytes, nullptr, nullptr,
       "puts terminal control sequences into its names and error texts"},
      {"block-size", Kind::count, nullptr, nullptr, &Faults::block_size_k,
       "says its blocks are N K (it still erases its own)"},
      {"load-address", Kind::address, nullptr, &Faults::load_address, nullptr,
       "gives N as its load address (decimal or 0x...)"},
      {"left-at", Kind::count, nullptr, nullptr, &Faults::left_at,
       "starts at N baud, as a run broken off during a load leaves it"},
      {"left-in-load", Kind::count, nullptr, nullptr, &Faults::left_in_load,
       "starts in a load that still takes N bytes, as a run broken off in a block leaves it"},
      {"no-echo", Kind::flag, &Faults::no_echo, nullptr, nullptr, "echoes nothing of what it hears"},
      {"no-prompt", Kind::flag, &Faults::no_prompt, nullptr, nullptr, "ends its answers without its prompt"},
  };
  return all;
}

std::string spelled(const Knob& k) { return std::string(k.name) + (k.kind == Kind::flag ? "" : "=N"); }

// A whole decimal number from `lowest` to INT32_MAX.
bool read_count(const std::string& text, int64_t lowest, int64_t* out) {
  // strtoll would accept leading blanks and a sign, so " 5", "+5" and "-1" are turned away here.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 10);
  // *end catches trailing text such as "10x", and errno, cleared above, catches overflow. The
  // INT32_MAX limit lets set_fault narrow the value to int32_t without loss.
  if (*end != '\0' || errno != 0 || v < lowest || v > INT32_MAX) return false;
  *out = v;
  return true;
}

// An address: decimal or 0x-hexadecimal, within 32 bits.
bool read_address(const std::string& text, int64_t* out) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 lets the prefix choose the base, so "0x10020000" gives 268566528. The 32-bit limit
  // keeps the result positive in an int64_t, leaving -1 to mean unset.
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (*end != '\0' || errno != 0 || v > 0xFFFFFFFFull) return false;
  *out = static_cast<int64_t>(v);
  return true;
}

}  // namespace

bool is_fault_name(const std::string& name) {
  for (const Knob& k : knobs())
    if (name == k.name) return true;
  return false;
}

std::string fault_names() {
  std::string names;
  for (const Knob& k : knobs()) {
    if (!names.empty()) names += ", ";
    names += spelled(k);
  }
  return names;
}

std::string fault_help() {
  std::string out;
  for (const Knob& k : knobs()) {
    std::string left = "  " + spelled(k);
    // The longest spellings, such as "unplug-after=N", take 16 columns with the indent, which
    // leaves two blanks. resize also cuts, so a spelling of more than 16 characters would lose its
    // end.
    left.resize(18, ' ');
    out += left + k.means + "\n";
  }
  return out;
}

bool set_fault(const std::string& knob, Faults* faults, std::string* err) {
  const size_t eq = knob.find('=');
  // Without '=', eq is npos and substr returns the whole string. "erase-ms=" counts as having a
  // value, an empty one, which read_count refuses.
  const std::string name = knob.substr(0, eq);
  const bool has_value = eq != std::string::npos;
  const std::string value = has_value ? knob.substr(eq + 1) : "";
  for (const Knob& k : knobs()) {
    if (name != k.name) continue;
    if (k.kind == Kind::flag) {
      if (has_value) {
        *err = "fault " + name + " takes no value (given \"" + knob + "\")";
        return false;
      }
      faults->*k.flag = true;
      return true;
    }
    int64_t v = 0;
    if (k.kind == Kind::address) {
      if (!has_value || !read_address(value, &v)) {
        *err = "fault " + name + " needs an address within 32 bits: " + spelled(k) + " (given \"" + knob + "\")";
        return false;
      }
      faults->*k.count64 = v;
      return true;
    }
    // Zero is a real value for counts that number bytes: flip-bit=0 means the first data byte.
    const int64_t lowest = k.kind == Kind::rate ? 1 : 0;
    if (!has_value || !read_count(value, lowest, &v)) {
      *err = "fault " + name + " needs a whole number" + (lowest ? " above 0" : "") + ": " + spelled(k) +
             " (given \"" + knob + "\")";
      return false;
    }
    // Rates add up over repeated calls, and one given twice is kept once; for the other knobs a
    // later value replaces the earlier one.
    if (k.kind == Kind::rate) faults->refuse_rates.insert(static_cast<int32_t>(v));
    else if (k.count64) faults->*k.count64 = v;
    else faults->*k.count32 = static_cast<int32_t>(v);
    return true;
  }
  *err = "unknown fault \"" + name + "\"; the faults are: " + fault_names();
  return false;
}

std::string describe_faults(const Faults& f) {
  std::string out;
  for (const Knob& k : knobs()) {
    std::string one;
    // The kind is tested first because flag is null in the other rows and must not be read
    // through.
    if (k.kind == Kind::flag && f.*k.flag) one = k.name;
    // 64-bit fields are unset at -1, so 0 is listed here. The 32-bit ones below are unset at 0, so
    // erase-ms=0 is not listed.
    if (k.count64 && f.*k.count64 >= 0)
      one = std::string(k.name) + "=" + (k.kind == Kind::address ? hex8(static_cast<uint32_t>(f.*k.count64)) : std::to_string(f.*k.count64));
    if (k.count32 && f.*k.count32 > 0) one = std::string(k.name) + "=" + std::to_string(f.*k.count32);
    // One entry per rate, ascending as the set keeps them: 57600 and 115200 give
    // "refuse-rate=57600, refuse-rate=115200".
    if (k.kind == Kind::rate)
      for (int32_t r : f.refuse_rates) one += (one.empty() ? "" : ", ") + std::string(k.name) + "=" + std::to_string(r);
    if (one.empty()) continue;
    if (!out.empty()) out += ", ";
    out += one;
  }
  return out;
}

}  // namespace board
