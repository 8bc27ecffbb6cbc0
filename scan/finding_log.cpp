/*
 * Turns a finding into text lines and one record, and sends them to the scan log, the debugger's
 * log window and the report. When there is a HeldFindings, each piece is offered to it first and
 * is written directly only if it cannot be kept.
 */
#include "scan/finding_log.h"

#include <cstring>

#include "core/report/finding_text.h"
#include "core/report/report_records.h"
#include "host/debugger.h"
#include "log/log_file.h"
#include "scan/held_findings.h"

void FindingLog::Write(const Finding& finding) {
  using Kind = HeldFindings::Kind;
  uint64_t address = 0;
  const bool logged = WrittenToLog(finding);
  // A logged line without an address is left out when the log window already holds the log, where
  // it would appear twice.
  const bool shown = ShownInLogWindow(module_, finding, &address) &&
                     !(logged && address == 0 && HostDebugger().LogWindowHoldsTheLog());
  // What cannot be kept for want of memory is written at once rather than lost.
  auto kept = [&](Kind kind, uint64_t at, const char* text, size_t length) {
    return held_ != nullptr && held_->Keep(kind, at, text, length);
  };
  char line[kFindingLineCapacity];
  // Lines are asked for by index until there is none, so a finding may take several.
  for (uint32_t i = 0; FormatFindingLine(line, sizeof line, module_, finding, i); ++i) {
    if (logged && !kept(Kind::LogLine, 0, line, std::strlen(line))) g_log.Print("%s", line);
    if (shown && !kept(Kind::WindowLine, address, line, std::strlen(line))) HostDebugger().Log(address, true, line);
  }
  char record[kJsonRecordCapacity];
  const RecordScope scope{LocalTime(), module_, section_};
  const size_t length = FormatFindingRecord(record, sizeof record, scope, finding);
  if (!kept(Kind::Record, 0, record, length)) g_log.Record(record, length);
}
