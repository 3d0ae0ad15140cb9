/*
 * Answers queries about the line on a COM unit and keeps its speed and block notes in the host's
 * notes place, filed under the line's note name. The queries take a unit outside 1 to kComUnits as
 * one without a line. Nothing is written for an empty note name, and a failed write gives a
 * notice, not a result the caller sees.
 */
#include "platform/com_line.h"

#include <string>

#include "line/notice.h"
#include "platform/machine.h"
#include "platform/host/block_notes.h"
#include "platform/host/speed_notes.h"

namespace pc {
namespace {

const line::Line* wired(int unit) {
  if (unit < 1 || unit > kComUnits) return nullptr;
  return machine().hardware().uart(unit).line();
}

std::string note_name(int unit) {
  const line::Line* l = wired(unit);
  return l ? l->note_name() : std::string();
}

}  // namespace

int wire_named_line(const char* name) { return machine().lines().wire_named(name); }

// Each call overwrites the one static string, so a pointer got for unit 1 must not be used after
// asking for unit 2.
const char* com_line_name(int unit) {
  static std::string name;
  const line::Line* l = wired(unit);
  name = l ? l->name() : std::string();
  return name.c_str();
}

bool line_speed_fixed(int unit) {
  const line::Line* l = wired(unit);
  return l && l->speed_fixed();
}

// Bytes the UART still holds keep this false: with 3 pending on a gone line, it turns true once
// they are read.
bool line_gone(int unit) {
  if (unit < 1 || unit > kComUnits) return false;
  const Uart8250& u = machine().hardware().uart(unit);
  return u.line() && u.line()->gone() && u.rx_pending() == 0;
}

bool line_back(int unit) {
  if (unit < 1 || unit > kComUnits) return false;
  return machine().lines().revive(unit);
}

// On false the three outputs keep the caller's values.
bool left_speed(int unit, int32_t* load_baud, int32_t* command_baud, int32_t* block_bytes) {
  SpeedNote note;
  if (!read_speed_note(host_notes_place(), note_name(unit), &note)) return false;
  *load_baud = note.load_baud;
  *command_baud = note.command_baud;
  *block_bytes = note.block_bytes;
  return true;
}

void note_left_speed(int unit, int32_t load_baud, int32_t command_baud, int32_t block_bytes) {
  const std::string name = note_name(unit);
  if (name.empty() || load_baud <= 0 || command_baud <= 0) return;
  std::string why;
  static bool said = false;
  // A block size of -1 is stored as 0. `said` is shared by all units, so after a failure on unit 1
  // one on unit 2 is silent.
  if (!write_speed_note(host_notes_place(), name, {load_baud, command_baud, block_bytes > 0 ? block_bytes : 0}, &why) &&
      !said) {
    said = true;
    line::notice("no note kept of the load speed on %s: %s", name.c_str(), why.c_str());
  }
}

void forget_left_speed(int unit) { remove_speed_note(host_notes_place(), note_name(unit)); }

bool loaded_blocks(int unit, LoadedBlocks* blocks) {
  const std::string name = note_name(unit);
  if (name.empty()) {
    static bool said = false;
    // A unit without a line leaves `said` unset, so the notice is still there for a line that has
    // no note name.
    if (!said && wired(unit)) {
      said = true;
      line::notice("%s keeps no notes from one run to the next: nothing to resume", com_line_name(unit));
    }
    return false;
  }
  return read_blocks_note(host_notes_place(), name, blocks);
}

void note_loaded_blocks(int unit, const LoadedBlocks& blocks) {
  const std::string name = note_name(unit);
  if (name.empty()) return;
  std::string why;
  static bool said = false;
  // The write stands first in the condition, so it is tried on later calls too; only the notice
  // stops.
  if (!write_blocks_note(host_notes_place(), name, blocks, &why) && !said) {
    said = true;
    line::notice("no note kept of the blocks loaded on %s: %s", name.c_str(), why.c_str());
  }
}

void forget_loaded_blocks(int unit) { remove_blocks_note(host_notes_place(), note_name(unit)); }

}  // namespace pc
