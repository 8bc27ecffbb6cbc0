// The scan report as a test reads it back, apart from the plug-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/json_check.h"

// The report's records of this kind at path, about the module at base (any module: 0); each line
// must read as one record.
std::vector<JsonLine> ReportRecords(const std::string& path, const std::string& kind, uint64_t base = 0);
