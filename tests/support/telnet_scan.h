// Reads back what a Telnet client sent, for tests: a small scan of the raw
// bytes of its own, so that the line's codec is not checked by itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct TelnetSent {
  std::string data;                       // IAC IAC undoubled
  std::vector<std::string> negotiations;  // "WILL 44", "DONT 1", ...
  std::vector<uint32_t> speeds;           // every COM-PORT-OPTION SET-BAUDRATE
  std::vector<int> controls;              // every SET-CONTROL value
  std::vector<std::string> other;         // anything else, as hex
};

TelnetSent scan_telnet(const std::string& raw);

}  // namespace test
