#include "report/json_text.h"

#include <cstdio>
#include <cstring>

#include "report/utf8.h"

namespace {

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
