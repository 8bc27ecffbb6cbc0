#include "scan/finding_log.h"

#include "core/report/finding_text.h"
#include "core/report/report_records.h"
#include "host/debugger.h"
#include "log/log_file.h"

void FindingLog::Write(const Finding& finding) {
  uint32_t address = 0;
  const bool shown = ShownInLogWindow(module_, finding, &address);
  const bool logged = WrittenToLog(finding);
  char line[kFindingLineCapacity];
  for (uint32_t i = 0; FormatFindingLine(line, sizeof line, module_, finding, i); ++i) {
    if (logged) g_log.Print("%s", line);
    if (shown) HostDebugger().Log(address, true, line);
  }
  char record[kJsonRecordCapacity];
  const RecordScope scope{LocalTime(), module_, section_};
  g_log.Record(record, FormatFindingRecord(record, sizeof record, scope, finding));
}
