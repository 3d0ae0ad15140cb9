#include "report/json_text.h"

#include <cstdio>
#include <cstring>

namespace {

bool continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character at `p`, or 0; its code
// point in *code.
size_t utf8_char(const uint8_t* p, size_t left, uint32_t* code) {
  const uint8_t lead = p[0];
  size_t n = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    *code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    *code = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    *code = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  if (left < n || p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i < n; ++i)
    if (!continuation(p[i])) return 0;
  for (size_t i = 1; i < n; ++i) *code = (*code << 6) | (p[i] & 0x3Fu);
  return n;
}

void escape(std::string* out, uint32_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(code));
  out->append(text);
}

void key(JsonObject* object, const char* name) {
  if (object->text.size() > 1) object->text += ',';
  json_string(&object->text, name, std::strlen(name));
  object->text += ':';
}

}  // namespace

void json_string(std::string* out, const char* bytes, size_t size) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  out->push_back('"');
  for (size_t i = 0; i < size;) {
    const uint8_t b = p[i];
    if (b == '"' || b == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(b));
      ++i;
    } else if (b == '\n') {
      out->append("\\n");
      ++i;
    } else if (b == '\r') {
      out->append("\\r");
      ++i;
    } else if (b == '\t') {
      out->append("\\t");
      ++i;
    } else if (b < 0x20 || b == 0x7F) {
      escape(out, b);
      ++i;
    } else if (b < 0x80) {
      out->push_back(static_cast<char>(b));
      ++i;
    } else {
      uint32_t code = 0;
      const size_t n = utf8_char(p + i, size - i, &code);
      if (n == 0) {
        out->append("\xEF\xBF\xBD");  // U+FFFD for the byte that fits no character
        ++i;
      } else if (code < 0xA0 || code == 0x2028 || code == 0x2029) {
        escape(out, code);
        i += n;
      } else {
        out->append(bytes + i, n);
        i += n;
      }
    }
  }
  out->push_back('"');
}

void json_text(JsonObject* object, const char* name, const char* text) {
  if (!text) return json_null(object, name);
  json_bytes(object, name, text, std::strlen(text));
}

void json_bytes(JsonObject* object, const char* name, const char* bytes, size_t size) {
  key(object, name);
  json_string(&object->text, bytes, size);
}

void json_number(JsonObject* object, const char* name, int64_t number) {
  key(object, name);
  object->text += std::to_string(number);
}

void json_bool(JsonObject* object, const char* name, bool value) {
  key(object, name);
  object->text += value ? "true" : "false";
}

void json_null(JsonObject* object, const char* name) {
  key(object, name);
  object->text += "null";
}

void json_raw(JsonObject* object, const char* name, const std::string& value) {
  key(object, name);
  object->text += value;
}

std::string json_line(const JsonObject& object) { return object.text + "}\n"; }
