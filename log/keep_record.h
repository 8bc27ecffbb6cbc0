// Writing one record of the report beside the log (Driftwarden.jsonl).
#pragma once

#include "log/log_file.h"
#include "core/report_records.h"

// A record of the report beside the log: format is one of the report's FormatXxxRecord.
template <typename Format, typename... Values>
void KeepRecord(Format format, const Values&... values) {
  char record[kJsonRecordCapacity];
  g_log.Record(record, format(record, sizeof record, values...));
}

