/*
 * Builds a Script that matches each received line against the monitor commands and fills an Answer
 * from the setup. An unknown line gets no answer at all. The setup and the count of "i" lines live
 * on the heap, held by the returned function.
 */
#include "tests/support/monitor_script.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace test {

uint32_t zlib_crc(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string crc_reply(const std::string& block) {
  char text[32];
  std::snprintf(text, sizeof text, "CRC: 0x%08x\n", zlib_crc(block));
  return text;
}

Script monitor_script(MonitorSetup setup) {
  auto s = std::make_shared<MonitorSetup>(std::move(setup));
  // Shared so that copies of the script go on with one count; a plain captured int would be const
  // in this lambda and separate in each copy.
  auto identifies = std::make_shared<int>(0);
  return [s, identifies](const std::string& line) -> std::optional<Answer> {
    Answer a;
    if (line == "i") {
      // With answer_from 2, the counts 0 and 1 stay silent and the third "i" is answered. The "i "
      // below neither checks nor advances the count.
      if ((*identifies)++ < s->answer_from) return std::nullopt;
      a.text = s->description;
      return a;
    }
    if (line == "i ") {
      a.text = s->description;
      return a;
    }
    long rate = 0;
    if (std::sscanf(line.c_str(), "dev tty0 %ld 8N1", &rate) == 1) {
      if (s->refuses && s->refuses(static_cast<int32_t>(rate))) {
        a.text = "rate " + std::to_string(rate) + " not supported\n";
      } else {
        a.text = s->rate_answer;
        if (s->follows_rate) a.speed_after = static_cast<int32_t>(rate);
      }
      return a;
    }
    if (line.rfind("E ", 0) == 0) {
      a.text = s->erase_answer;
      a.delay_us = s->erase_us;
      return a;
    }
    if (line.rfind("L ", 0) == 0) {
      char* end = nullptr;
      // Base 0 accepts both "0x" and decimal numbers; `end` then marks where the length starts.
      unsigned long address = std::strtoul(line.c_str() + 2, &end, 0);
      long length = std::strtol(end, nullptr, 0);
      a.text = s->load_answer;
      // An error answer returns before the raw fields are set, so no block is announced after a
      // refused load.
      if (s->load_answer.find("Error:") != std::string::npos) return a;
      a.raw_address = static_cast<uint32_t>(address);
      a.raw_length = static_cast<int32_t>(length < 0 ? 0 : length);
      a.flow = s->flow;
      a.closing = s->closing ? s->closing : crc_reply;
      a.closing_delay_us = s->closing_delay_us;
      return a;
    }
    return std::nullopt;
  };
}

}  // namespace test
