#include "report/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace {

struct Case {
  const char* what;
  std::string bytes;
  std::string reads;  // the string a JSON reader gets back, UTF-8
};

// Whether `text` holds a byte a terminal could obey: a C0 control, DEL,
// or a C1 control raw or as UTF-8.
bool has_control(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) < 0xA0) return true;
  }
  return false;
}

// Any byte a board's description or a file name may hold comes back from a
// real parser as the text it was, or, where it was no UTF-8, as U+FFFD
// for each byte that fits no character; no control reaches the line as
// it is.
TEST(JsonText, EveryByteReadsBackAndNoControlStaysRaw) {
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "tarvo11", "tarvo11"},
      {"quote and backslash", "a\"b\\c", "a\"b\\c"},
      {"line ends and a tab", "a\r\nb\tc", "a\r\nb\tc"},
      {"NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"ESC, BEL, DEL", "\x1b]52;c;x\x07\x7f", "\x1b]52;c;x\x07\x7f"},
      {"C1 CSI as UTF-8", "\xc2\x9b" "31m", "\xc2\x9b" "31m"},
      {"C1 CSI raw", "\x9b" "31m", fffd + "31m"},
      {"U+00A0 and later", "\xc2\xa0\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\xa5", "\xc2\xa0\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\xa5"},
      {"line and paragraph separators", "\xe2\x80\xa8\xe2\x80\xa9", "\xe2\x80\xa8\xe2\x80\xa9"},
      {"overlong slash", "\xc0\xaf", fffd + fffd},
      {"surrogate", "\xed\xa0\x80", fffd + fffd + fffd},
      {"past U+10FFFF", "\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"cut short at the end", "ab\xe2\x82", "ab" + fffd + fffd},
      {"lone continuation", "\x80x", fffd + "x"},
      {"0xff", "\xff\xfe", fffd + fffd},
  };
  for (const Case& c : cases) {
    JsonObject object;
    json_bytes(&object, "name", c.bytes.data(), c.bytes.size());
    json_number(&object, "n", -5);
    const std::string line = json_line(object);
    EXPECT_EQ(line.back(), '\n') << c.what;
    const std::string body = line.substr(0, line.size() - 1);
    EXPECT_FALSE(has_control(body)) << c.what << ": " << body;
    const nlohmann::json parsed = nlohmann::json::parse(body);  // throws on text that is no JSON
    EXPECT_EQ(parsed.at("name").get<std::string>(), c.reads) << c.what << ": " << body;
    EXPECT_EQ(parsed.at("n").get<int>(), -5) << c.what;
  }
}

TEST(JsonText, FieldsOfEachKindInTheirOrder) {
  JsonObject object;
  json_text(&object, "event", "end");
  json_number(&object, "crc", 0xFFFFFFFFll);
  json_bool(&object, "accepted", false);
  json_null(&object, "target_crc");
  json_text(&object, "none", nullptr);
  json_raw(&object, "receipt", "{\"line_ms\":1}");
  EXPECT_EQ(json_line(object),
            "{\"event\":\"end\",\"crc\":4294967295,\"accepted\":false,\"target_crc\":null,\"none\":null,"
            "\"receipt\":{\"line_ms\":1}}\n");
  EXPECT_EQ(json_line(JsonObject{}), "{}\n");
}

}  // namespace
