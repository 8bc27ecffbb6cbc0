// Who a record of the scan report is about, and when it was written.
#pragma once

#include <cstddef>

#include "core/report/log_text.h"
#include "core/walks/compare_outcome.h"

// "2026-12-22T07:20:31.123": local time, as the log's lines show it, with the date in front.
size_t FormatRecordTime(char* out, size_t capacity, const LogTime& time);

// Who a record is about, and when: a module (pid, base and path of its file) and a section of it,
// or the debuggee as a whole (its pid alone).
struct RecordScope {
  LogTime time = {};
  ModuleLabel module;
  const char* section = ""; // the section's name; "" leaves "section" out
};
