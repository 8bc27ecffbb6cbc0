// A restore's closing line, shown in the log window (at 0), and its "restore" record.
#include "core/report/finding_writer.h"
#include "core/report/record_parts.h"
#include "core/restore/restore_text.h"

namespace {

bool Line(char* out, size_t capacity, const ModuleLabel&, const Finding& finding, uint32_t index) {
  if (index > 0) return false;
  FormatRestoreDoneLine(out, capacity, finding.As<RestoreTotals>());
  return true;
}

bool Shown(const ModuleLabel&, const Finding&, uint64_t* address) {
  *address = 0;
  return true;
}

bool Record(JsonRecord& record, const RecordScope& scope, const Finding& finding) {
  const RestoreTotals& totals = finding.As<RestoreTotals>();
  PutRunHead(record, "restore", scope.time, "pid", scope.module.pid);
  record.Number("places", totals.places);
  record.Number("bytes", totals.bytes);
  record.Number("modules", totals.modules);
  record.Number("failed", totals.failed);
  record.Number("left_out", totals.leftOut);
  return true;
}

} // namespace

extern const FindingWriter kRestoreWriter = {Line, Shown, Record, nullptr};
