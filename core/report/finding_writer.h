// How one kind of finding is written: its lines, whether the debugger's log window shows them and
// at which address, and its record. Each kind's writer is in kinds/, one file a kind; the table
// of them (finding_writers.cpp) is what FormatFindingLine, ShownInLogWindow and
// FormatFindingRecord look up. Pure: any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/finding.h"
#include "core/report/finding_text.h"
#include "core/report/json_record.h"
#include "core/report/report_records.h"

struct FindingWriter {
  // Line index (from 0) into out, which holds the empty text; false when there is no such line.
  bool (*line)(char* out, size_t capacity, const ModuleLabel& module, const Finding& finding, uint32_t index);
  // Whether the log window shows the finding's lines, at *address; null for a kind it never shows.
  bool (*shown)(const ModuleLabel& module, const Finding& finding, uint64_t* address);
  // Puts the record's fields; false leaves this finding without a record. Null for a kind
  // without records.
  bool (*record)(JsonRecord& record, const RecordScope& scope, const Finding& finding);
  // Whether the lines go into the scan log; null for a kind whose lines always do.
  bool (*logged)(const Finding& finding);
};

const FindingWriter& FindingWriterOf(FindingKind kind);
