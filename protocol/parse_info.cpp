#include "protocol/parse_info.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "protocol/exchange.h"
#include "protocol/info_table.h"
#include "protocol/known_targets.h"
#include "protocol/numbers.h"
#include "record/target_info.h"
#include "serial/baud_rate.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The first line that is not blank, up to its line feed; a carriage return
// before it stays. A longer line is cut to fit the field. False, with the
// field untouched, when nothing but blanks follows.
bool scan_text(const char* value, char* field) {
  while (is_blank(*value)) ++value;
  if (*value == '\0') return false;
  size_t length = std::strcspn(value, "\n");
  if (length > kTextField - 1) length = kTextField - 1;
  std::memcpy(field, value, length);
  field[length] = '\0';
  return true;
}

// A known board's rates are the least it runs at; the rule only raises.
void apply_known_target(TargetInfo* info) {
  for (const KnownTarget* known = known_targets; known->board_name; ++known) {
    if (std::strcmp(known->board_name, info->target_name) != 0) continue;
    if (info->command_baud == 0 || info->command_baud < known->command_baud)
      info->command_baud = known->command_baud;
    if (info->load_baud == 0 || info->load_baud < known->load_baud) info->load_baud = known->load_baud;
  }
}

// Every listed rate the host can produce may raise the field (load_baud);
// commas are sought to the end of the reply, not of the line.
void scan_rates(Device* device, const char* value, char* field) {
  for (const char* at = value; *at != '\0';) {
    int32_t rate = 0;
    if (!scan_li(at, &rate)) break;
    int32_t best = 0;
    std::memcpy(&best, field, sizeof best);
    if (com_set_baud(device, rate) > 0 && best < rate) std::memcpy(field, &rate, sizeof rate);
    const char* comma = std::strchr(at, ',');
    if (!comma) break;
    at = comma + 1;
  }
  com_set_baud(device, kIdentifyBaud);
}

}  // namespace

int16_t parse_target_info(Device* device, const char* reply) {
  TargetInfo* info = device->target;
  char* record = reinterpret_cast<char*>(info);
  int16_t result = 0;
  for (const InfoField* row = info_fields; row->key; ++row) {
    const char* start = reply;
    if (row->section) {
      start = find_after(reply, row->section);
      if (!start) continue;
    }
    const char* value = find_after(start, row->key);
    if (!value) continue;
    char* destination = record + row->field;
    switch (row->kind) {
      case info_text:
        scan_text(value, destination);
        if (row->field == static_cast<int16_t>(offsetof(TargetInfo, target_name))) {
          result = 1;
          apply_known_target(info);
        }
        break;
      case info_number:
      case info_kilo: {
        int32_t number = 0;
        if (!scan_li(value, &number)) {
          std::fprintf(stderr, "Error: Unexpected value returned: %s\n", row->key);
          break;
        }
        if (row->kind == info_kilo) number = static_cast<int32_t>(static_cast<uint32_t>(number) * 1024u);
        std::memcpy(destination, &number, sizeof number);
        break;
      }
      case info_rates:
        scan_rates(device, value, destination);
        break;
      default:
        break;
    }
  }
  return result;
}
