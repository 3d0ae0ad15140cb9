// Names for the cases of a parameterised test, made from what the case is
// ("tarvo11_115200_stay_slow", not "/7"): GoogleTest takes letters, digits
// and '_' only, so every other run of characters becomes one '_', and a
// minus sign before a digit "minus".
#pragma once

#include <cctype>
#include <string>

namespace test {

inline std::string case_name(const std::string& text) {
  std::string name;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isalnum(c)) {
      name += static_cast<char>(c);
    } else if (c == '-' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
               (name.empty() || name.back() == '_')) {
      name += "minus";
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "empty" : name;
}

}  // namespace test
