// Reads JSON records back with a real JSON parser: Python's json module, through
// read_json_lines.py, one record a line. For the tests of the scan report's records.
#pragma once

#include <string>
#include <vector>

#include "tests/support/json_check.h"

// text: records, each ending in "\n". One JsonLine a record, in order.
std::vector<JsonLine> ReadJsonLines(const std::string& text);

// One record; a line that is not one gets error "not one record".
JsonLine ReadJsonRecord(const std::string& record);
