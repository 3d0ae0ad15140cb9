/*
 * Starts whole-program runs and supplies what their results are checked against. BoardRun and
 * run_rom fill a RunSetup and pass it to run_main; the text builders then spell out the line
 * traffic and output to expect, and the flash helpers read the board state the run left. Addresses
 * and CRCs go through hex(), so a change to its form shifts most expected texts at once.
 */
#include "tests/support/board_run.h"

#include <algorithm>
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
  // The run works on a copy of setup_, so arguments and keys never carry over to the next run,
  // while the environment and the folder do.
  RunSetup s = setup_;
  s.args = std::move(args);
  s.keys = std::move(keys);
  return run_main(s);
}

RunResult BoardRun::run_with_input(std::vector<std::string> args, std::string input, std::vector<pc::KeyEvent> keys,
                                   unsigned open_ms) const {
  RunSetup s = setup_;
  s.args = std::move(args);
  s.keys = std::move(keys);
  s.input = std::move(input);
  s.input_open_ms = open_ms;
  return run_main(s);
}

RunResult run_rom(const std::string& board, const std::string& rom, bool quick) {
  TempDir dir("rom-run");
  dir.put("rom.bin", rom);
  RunSetup setup;
  setup.dir = dir.path();
  setup.boards[1] = board;
  setup.args = {"-l", "rom.bin"};
  if (quick) setup.env.push_back({"VANTREL_QUICK", "1"});
  return run_main(setup);
}

std::string image_bytes(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  // The bytes depend on the seed and position alone, in wrapping 32-bit arithmetic, so a shorter
  // image is a prefix of a longer one with the same seed.
  uint32_t x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<char>((x >> 16) & 0xFF);
    // A second 0xFF in a row becomes 0x7E; a single one stays, so the value still occurs.
    if (out[i] == '\xff' && i > 0 && out[i - 1] == '\xff') out[i] = '\x7e';
  }
  return out;
}

std::string hex(uint32_t value) {
  char buf[16];
  // The # flag adds no 0x to zero, which gives "0". The longest result is ten characters, within
  // buf.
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

std::string loaded_text(const std::string& name, uint32_t address, const std::string& bytes, uint32_t block_size,
                        const std::set<uint32_t>& erased_before) {
  std::string out = "Now downloading: " + name + " @ " + hex(address) + "\n";
  size_t at = 0;
  // The body runs once even for an empty file, which gives no erase line but still a CRC line.
  do {
    const uint32_t start = address + static_cast<uint32_t>(at);
    // Only up to the next block boundary; the mask needs block_size to be a power of two. With
    // 0x2000 blocks, a start at 0x08003e00 takes 0x200 bytes, and the next piece starts at
    // 0x08004000.
    const size_t length = std::min<size_t>(block_size - (start & (block_size - 1)), bytes.size() - at);
    // erased_before holds block base addresses, but the text shows the unrounded start: 0x08003e00
    // is looked up as 0x08002000.
    if (!erased_before.count(start & ~(block_size - 1)) && length > 0) out += "Erasing block @ " + hex(start) + "\n";
    out += "Block transfer ready. CRC is " + hex(zlib_crc(bytes.substr(at, length))) + ".\n";
    at += length;
  } while (at < bytes.size());
  return out;
}

std::string progress_text(size_t size) {
  std::string out;
  // One line per 1024 bytes begun, counting what remains after the first of them: 2500 bytes give
  // 2499, 1475 and 451.
  for (size_t sent = 0; sent < size; sent += 1024) out += "Downloading: " + std::to_string(size - sent - 1) + "    \r";
  return out;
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
  // A reference cannot say "not found", so an unknown name ends the test program.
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
    // A negative value is no byte, so the text ends here, shorter than size.
    if (byte < 0) break;
    out += static_cast<char>(byte);
  }
  return out;
}

std::string flash_mismatch(const board::BoardState& state, uint32_t address, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint32_t at = address + static_cast<uint32_t>(i);
    const int byte = board::flash_at(state, at);
    // The cast matters where char is signed: 0xF0 would otherwise compare as -16. A negative
    // answer from flash_at matches no byte and is reported.
    if (byte == static_cast<uint8_t>(bytes[i])) continue;
    char text[96];
    std::snprintf(text, sizeof text, "byte %zu of %zu, at %#x, holds %d, not %d", i, bytes.size(), at, byte,
                  static_cast<uint8_t>(bytes[i]));
    return text;
  }
  return "";
}

std::string label(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += (out.empty() ? "" : " ") + a;
  return out.empty() ? "(no switch)" : out;
}

bool holds_old_image(const board::BoardState& state, uint32_t address, uint32_t end) {
  // The old image is indexed from the start of flash, not from address; end itself is not checked,
  // and an empty range counts as held.
  for (uint32_t a = address; a < end; ++a)
    if (board::flash_at(state, a) != board::old_image_byte(a - state.flash_base)) return false;
  return true;
}

}  // namespace test
