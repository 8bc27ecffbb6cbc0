// A strict reader of one scan report record, of our own, for the suites that run no Python (the
// fuzz targets, the tests under Wine): one JSON object on one line, "}\n" and nothing after, no blank between tokens,
// values only of the kinds records hold (texts, numbers, true, false). Texts follow RFC 8259 to the letter: no raw byte
// below 0x20, only its escapes; every \u escape must stand for a code point below 0x100, since a record writes each
// byte as the code point of its value. Whatever it accepts is valid JSON; the native test holds it against Python's
// json module.
#pragma once

#include <string>
#include <vector>

struct JsonField {
  std::string key;   // decoded: each code point as the byte of its value
  char type = 0;     // 's' text, 'n' number, 'b' boolean
  std::string value; // a text decoded, a number's digits, "true" or "false"
};

// One record as read back, by this reader or by Python's (json_lines.h).
struct JsonLine {
  std::string error; // empty when the line was one whole record; then the fields, in order
  std::vector<JsonField> fields;

  std::vector<std::string> Keys() const;
  // The field's value; "<missing>" when there is no such key.
  std::string Value(const std::string& key) const;
  // The field's type; 0 when there is no such key.
  char Type(const std::string& key) const;
};

// The line read by this reader.
JsonLine ReadRecordLine(const std::string& line);
