#include "board/board_config.h"

namespace board {
namespace {

constexpr const char kScheme[] = "sim://";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool percent_decode(const std::string& in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out->push_back(in[i]);
      continue;
    }
    // The bound check comes first, so a % too near the end gives hi = -1, which makes lo -1 too
    // without reading past the text. One test on lo then covers all bad escapes. %2F gives 2 * 16
    // + 15 = 47, a slash.
    int hi = i + 2 < in.size() ? hex_value(in[i + 1]) : -1;
    int lo = hi >= 0 ? hex_value(in[i + 2]) : -1;
    if (lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

std::string option_names() {
  return "time=virtual, time=real, image=FILE, trace=FILE, flash=FILE, notes, and the faults " + fault_names();
}

bool set_option(const std::string& option, BoardConfig* config, std::string* err) {
  const size_t eq = option.find('=');
  const std::string name = option.substr(0, eq);
  std::string value;
  // Decoding comes after the cuts at & and =, so %26 puts an & inside a value. Names are not
  // decoded.
  if (eq != std::string::npos && !percent_decode(option.substr(eq + 1), &value)) {
    *err = "option " + name + ": a % that is not followed by two hex digits";
    return false;
  }
  if (name == "time") {
    if (eq == std::string::npos || (value != "virtual" && value != "real")) {
      *err = "option time takes virtual or real (given \"" + option + "\")";
      return false;
    }
    config->virtual_time = value == "virtual";
    return true;
  }
  if (name == "notes") {
    if (eq != std::string::npos) {
      *err = "option notes takes no value (given \"" + option + "\")";
      return false;
    }
    config->notes = true;
    return true;
  }
  if (name == "image" || name == "trace" || name == "flash") {
    if (value.empty()) {
      *err = "option " + name + " needs a file name: " + name + "=FILE";
      return false;
    }
    (name == "image" ? config->image : name == "trace" ? config->trace : config->flash) = value;
    return true;
  }
  if (!is_fault_name(name)) {
    *err = "unknown option \"" + name + "\"; the options are " + option_names();
    return false;
  }
  // A fault gets its value back in decoded form; a bare name stays bare, so set_fault can tell
  // "name" from "name=".
  return set_fault(eq == std::string::npos ? name : name + "=" + value, &config->faults, err);
}

}  // namespace

bool set_board(const std::string& name, BoardConfig* config, std::string* err) {
  // An unknown name leaves the profile null, even if one was set before.
  config->profile = find_profile(name);
  if (config->profile) return true;
  *err = (name.empty() ? std::string("no board named") : "no board \"" + name + "\"") +
         "; the boards are " + profile_names();
  return false;
}

bool is_sim_url(const std::string& where) { return where.rfind(kScheme, 0) == 0; }

bool parse_sim_url(const std::string& url, BoardConfig* config, std::string* err) {
  std::string why;
  auto fail = [&] {
    *err = url + ": " + why;
    return false;
  };
  if (!is_sim_url(url)) {
    why = "not a sim:// address";
    return fail();
  }
  const std::string rest = url.substr(sizeof kScheme - 1);
  const size_t q = rest.find('?');
  *config = BoardConfig{};
  if (!set_board(rest.substr(0, q), config, &why)) return fail();
  if (q == std::string::npos) return true;
  const std::string options = rest.substr(q + 1);
  size_t start = 0;
  // With amp set to the size at the last option, start becomes size + 1 and ends the loop. Empty
  // pieces, as in a&&b, are skipped.
  while (start <= options.size()) {
    size_t amp = options.find('&', start);
    if (amp == std::string::npos) amp = options.size();
    const std::string option = options.substr(start, amp - start);
    if (!option.empty() && !set_option(option, config, &why)) return fail();
    start = amp + 1;
  }
  return true;
}

}  // namespace board
