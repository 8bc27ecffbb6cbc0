// An all-modules hook search's Summary line and its "summary" record.
#include "core/hooks/hook_text.h"
#include "core/report/finding_writer.h"
#include "core/report/record_parts.h"

namespace {

bool Line(char* out, size_t capacity, const ModuleLabel&, const Finding& finding, uint32_t index) {
  if (index > 0) return false;
  FormatSummaryLine(out, capacity, finding.As<HookSearchCounts>());
  return true;
}

bool Record(JsonRecord& record, const RecordScope& scope, const Finding& finding) {
  const HookSearchCounts& counts = finding.As<HookSearchCounts>();
  PutRunHead(record, "summary", scope.time, "pid", scope.module.pid);
  record.Number("modules", counts.modules);
  record.Number("with_changes", counts.withChanges);
  record.Number("hooks", counts.hooks);
  record.Number("outside", counts.outside);
  if (counts.memory > 0) record.Number("memory_regions", counts.memory);
  if (counts.skipped > 0) record.Number("skipped", counts.skipped);
  return true;
}

} // namespace

extern const FindingWriter kSummaryWriter = {Line, nullptr, Record, nullptr};
