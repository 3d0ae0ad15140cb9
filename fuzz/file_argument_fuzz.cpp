// The file-argument parser: any command-line word (no NUL in it) split
// into a name and a load address, against a reading of the address rule
// written apart from the tool's: blanks, an optional plus, then decimal,
// 0x-hexadecimal or 0-octal digits to the end, at most 0xFFFFFFFF.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "protocol/download_argument.h"

namespace {

bool reference_address(const char* text, uint32_t* value) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  if (*text == '+') ++text;
  unsigned base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && std::isxdigit(static_cast<unsigned char>(text[2]))) {
    base = 16;
    text += 2;
  } else if (text[0] == '0') {
    base = 8;
  }
  if (*text == '\0') return false;
  uint64_t v = 0;
  for (; *text; ++text) {
    const char c = *text;
    unsigned digit = 99;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    if (digit >= base) return false;
    v = v * base + digit;
    if (v > 0xFFFFFFFFull) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

FUZZ_TARGET(file_argument) {
  const std::string word(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  std::vector<char> argument(word.begin(), word.end());
  argument.push_back('\0');
  constexpr uint32_t kDefault = 0x10020000;
  uint32_t address = kDefault;
  const bool ok = split_file_argument(argument.data(), &address);

  size_t separator = word.rfind('@');
  if (separator == std::string::npos) separator = word.rfind(',');
  if (separator == std::string::npos) {
    FUZZ_CHECK(ok && address == kDefault && word == argument.data());
    return 0;
  }
  FUZZ_CHECK(word.substr(0, separator) == argument.data());
  uint32_t expected = kDefault;
  const bool valid = reference_address(word.c_str() + separator + 1, &expected);
  FUZZ_CHECK(ok == valid);
  if (ok) FUZZ_CHECK(address == expected);
  return 0;
}
