// JSON text for the event stream: an object built field by field, then
// ended as one line. A string may hold any byte a board or a file name
// brings, and comes out as text every JSON reader takes and no terminal
// obeys: control characters (C0, DEL, the C1 controls U+0080-U+009F, and
// U+2028 and U+2029, which end lines for some readers) as \u00XX-style
// escapes, and each byte that is not part of well-formed UTF-8 as U+FFFD,
// the replacement character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// An object being built: "{" and its fields so far.
struct JsonObject {
  std::string text = "{";
};

// `size` bytes as a quoted JSON string, appended to *out.
void json_string(std::string* out, const char* bytes, size_t size);

// A field of each kind; a null `text` is JSON's null.
void json_text(JsonObject* object, const char* key, const char* text);
void json_bytes(JsonObject* object, const char* key, const char* bytes, size_t size);
void json_number(JsonObject* object, const char* key, int64_t number);
void json_bool(JsonObject* object, const char* key, bool value);
void json_null(JsonObject* object, const char* key);
// `value` is already JSON text (an object of its own).
void json_raw(JsonObject* object, const char* key, const std::string& value);

// The object closed, with a line end.
std::string json_line(const JsonObject& object);
