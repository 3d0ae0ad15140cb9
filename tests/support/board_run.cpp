#include "tests/support/board_run.h"

#include <cstdio>
#include <cstdlib>

#include "board/monitor.h"

namespace test {

BoardRun::BoardRun(std::string board, int unit) {
  setup_.dir = dir_.path();
  setup_.boards[unit] = std::move(board);
}

void BoardRun::put(const std::string& name, const std::string& bytes) const { dir_.put(name, bytes); }

RunResult BoardRun::run(std::vector<std::string> args, std::vector<pc::KeyEvent> keys) const {
  RunSpec s = setup_;
  s.args = std::move(args);
  s.keys = std::move(keys);
  return run_main(s);
}

std::string image_bytes(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  uint32_t x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<char>((x >> 16) & 0xFF);
    if (out[i] == '\xff' && i > 0 && out[i - 1] == '\xff') out[i] = '\x7e';
  }
  return out;
}

std::string hex(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%#lx", static_cast<unsigned long>(value));
  return buf;
}

std::string wake_bytes(int attempts) {
  std::string out;
  for (int i = 0; i < attempts; ++i) out += "\n\n\n\n\n\ni\n";
  return out;
}

std::string switch_bytes(int32_t rate) { return "\ndev tty0 " + std::to_string(rate) + " 8N1\ni \n"; }

std::string erase_bytes(uint32_t address) { return "\nE " + hex(address) + "\n\n\n"; }

std::string load_bytes(uint32_t address, int32_t length) {
  return "\nL " + hex(address) + " " + std::to_string(length) + "\n";
}

std::string shown_description(const board::BoardProfile& p, int32_t load_baud) {
  return std::string("Target name:        ") + p.name + "\n" +
         "Manufacturer:       " + p.manufacturer + "\n" +
         "Load address:       " + hex(p.load_address) + "\n" +
         "Command baud rate:  " + std::to_string(p.command_baud) + "\n" +
         "Load baud rate:     " + std::to_string(load_baud) + "\n" +
         "Flash manufacturer: " + p.chip_maker + "\n" +
         "Chip name:          " + p.chip + "\n" +
         "Chip size:          " + std::to_string(p.chip_size / 1024) + " K\n" +
         "Memory size:        " + std::to_string(p.flash_size / 1024) + " K\n" +
         "Block size:         " + std::to_string(p.block_size / 1024) + " K\n" +
         "\n";
}

const board::BoardProfile& profile(const std::string& name) {
  const board::BoardProfile* p = board::find_profile(name);
  if (!p) std::abort();
  return *p;
}

std::vector<int32_t> board_speeds(const board::BoardState& state) {
  std::vector<int32_t> out;
  for (const auto& change : state.speeds) out.push_back(change.baud);
  return out;
}

std::string flash_text(const board::BoardState& state, uint32_t address, size_t size) {
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    int byte = board::flash_at(state, address + static_cast<uint32_t>(i));
    if (byte < 0) break;
    out += static_cast<char>(byte);
  }
  return out;
}

std::string label(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += (out.empty() ? "" : " ") + a;
  return out.empty() ? "(no switch)" : out;
}

bool holds_old_image(const board::BoardState& state, uint32_t address, uint32_t end) {
  for (uint32_t a = address; a < end; ++a)
    if (board::flash_at(state, a) != board::old_image_byte(a - state.flash_base)) return false;
  return true;
}

}  // namespace test
