// A script for the Responder that answers the monitor commands the tool
// sends: "i", "dev tty0 N 8N1", "E addr" and "L addr len" with its raw
// block and CRC. Just enough of a monitor for the protocol's unit tests;
// each answer can be changed to show one fault.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/responder.h"

namespace test {

struct MonitorSetup {
  std::string description = "Target: tarvo11\n";  // the answer to "i" and "i "
  int answer_from = 0;                  // the first "i" answered (0: every one)
  std::function<bool(int32_t rate)> refuses = nullptr;  // answered "not supported"
  bool follows_rate = true;             // moves to a rate it accepts
  std::string rate_answer = "ok\n";     // the answer to a rate it accepts
  std::string erase_answer = "erased\n";
  uint64_t erase_us = 20000;
  std::string load_answer = "ready\n";
  // The flow byte after each byte whose address is a multiple of 64.
  std::function<std::string(uint32_t address)> flow = [](uint32_t) { return std::string("."); };
  // The text after a block; by default "CRC: 0x%08x\n" of its bytes (zlib's).
  std::function<std::string(const std::string& block)> closing = nullptr;
  uint64_t closing_delay_us = 5000;  // from the block's last byte (or flow byte)
};

Script monitor_script(MonitorSetup setup);

// "CRC: 0x%08x\n" with zlib's CRC-32 of `block`.
std::string crc_reply(const std::string& block);
uint32_t zlib_crc(const std::string& bytes);

}  // namespace test
