// Reads JSON records back with a real JSON parser: Python's json module, through
// read_json_lines.py, one record a line. For the tests of the scan report's records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct JsonField {
  std::string key;
  char type = 0;     // 's' text, 'n' number, 'b' boolean
  std::string value; // a text's bytes (each character's code point, all below 0x100), a number's
                     // digits, "true" or "false"
};

struct JsonLine {
  std::string error; // empty when the line was one whole JSON object
  std::vector<JsonField> fields;

  std::vector<std::string> Keys() const;
  // The field's value; "<missing>" when there is no such key.
  std::string Value(const std::string& key) const;
  // The field's type; 0 when there is no such key.
  char Type(const std::string& key) const;
};

// text: records, each ending in "\n". One JsonLine a record, in order.
std::vector<JsonLine> ReadJsonLines(const std::string& text);

// One record; a line that is not one gets error "not one record".
JsonLine ReadJsonRecord(const std::string& record);
