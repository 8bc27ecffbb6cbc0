// A strict reader of one scan report record, of our own, for the fuzz target (which runs no
// Python): one JSON object on one line, "}\n" and nothing after, no blank between tokens, values
// only of the kinds records hold (texts, numbers, true, false). Texts follow RFC 8259 to the
// letter: no raw byte below 0x20, only its escapes; every \u escape must stand for a code point
// below 0x100, since a record writes each byte as the code point of its value. Whatever it
// accepts is valid JSON; the native test holds it against Python's json module.
#pragma once

#include <string>
#include <vector>

struct CheckedField {
  std::string key;   // decoded: each code point as the byte of its value
  char type = 0;     // 's' text, 'n' number, 'b' boolean
  std::string value; // a text decoded, a number's characters, "true" or "false"
};

// True with the fields in order, or false with why.
bool ReadRecordLine(const std::string& line, std::vector<CheckedField>* fields, std::string* why);
