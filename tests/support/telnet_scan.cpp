/*
 * Splits a captured client stream in one pass from left to right: plain bytes become data, and a
 * byte 0xFF starts a command whose second byte picks the branch. Each branch moves the index past
 * what it took. Speeds and control values are picked out of the subnegotiations, while other
 * commands and subnegotiations are kept as text in `other`.
 */
#include "tests/support/telnet_scan.h"

#include <cstdio>

namespace test {
namespace {

std::string hex(const std::string& s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%s%02X", out.empty() ? "" : " ", c);
    out += b;
  }
  return out;
}

}  // namespace

TelnetSent scan_telnet(const std::string& raw) {
  TelnetSent out;
  const char* verbs[] = {"WILL", "WONT", "DO", "DONT"};
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<unsigned char>(raw[k]); };
  while (i < raw.size()) {
    if (at(i) != 0xFF) {
      out.data.push_back(raw[i++]);
      continue;
    }
    if (i + 1 >= raw.size()) break;
    unsigned char cmd = at(i + 1);
    if (cmd == 0xFF) {
      out.data.push_back('\xff');
      i += 2;
    } else if (cmd >= 0xFB && i + 2 < raw.size()) {
      out.negotiations.push_back(std::string(verbs[cmd - 0xFB]) + " " + std::to_string(at(i + 2)));
      i += 3;
    } else if (cmd == 0xFA) {
      // Up to IAC SE, with IAC IAC inside standing for one 0xFF.
      std::string body;
      size_t k = i + 2;
      for (; k + 1 < raw.size() && !(at(k) == 0xFF && at(k + 1) == 0xF0); ++k) {
        body.push_back(raw[k]);
        // Steps over the second byte of a doubled 0xFF, so that FF FF F0 is not taken for IAC SE.
        if (at(k) == 0xFF && at(k + 1) == 0xFF) ++k;
      }
      i = k + 2;
      if (body.size() == 6 && body[0] == 44 && body[1] == 1) {
        uint32_t v = 0;
        // High byte first: 00 00 25 80 gives 0x2580, a speed of 9600.
        for (int b = 2; b < 6; ++b) v = (v << 8) | static_cast<unsigned char>(body[b]);
        out.speeds.push_back(v);
      } else if (body.size() == 3 && body[0] == 44 && body[1] == 5) {
        out.controls.push_back(static_cast<unsigned char>(body[2]));
      } else {
        out.other.push_back("SB " + hex(body));
      }
    } else {
      out.other.push_back("CMD " + std::to_string(cmd));
      i += 2;
    }
  }
  return out;
}

}  // namespace test
