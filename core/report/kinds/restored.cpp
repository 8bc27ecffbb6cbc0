// A place a restore wrote back, or tried to: its line, shown in the log window at the place, and
// its "restored" record, whose "module" and "base" are the place's module's whatever the scope's.
#include "core/report/finding_writer.h"
#include "core/report/record_parts.h"
#include "core/restore/restore_plan.h"
#include "core/restore/restore_text.h"

namespace {

static_assert(kRestoreLineSize <= kFindingLineCapacity, "a line is never cut");

bool Line(char* out, size_t capacity, const ModuleLabel&, const Finding& finding, uint32_t index) {
  if (index > 0) return false;
  const RestoredFinding& restored = finding.As<RestoredFinding>();
  const RestoreWrite& write = *restored.write;
  FormatRestoreLine(out, capacity, write.target, write.address, write.length, BytesBefore(*restored.plan, write),
                    BytesAfter(*restored.plan, write), restored.written, restored.changed);
  return true;
}

bool Shown(const ModuleLabel&, const Finding& finding, uint64_t* address) {
  *address = finding.As<RestoredFinding>().write->address;
  return true;
}

bool Record(JsonRecord& record, const RecordScope& scope, const Finding& finding) {
  const RestoredFinding& restored = finding.As<RestoredFinding>();
  const RestorePlan& plan = *restored.plan;
  const RestoreWrite& write = *restored.write;
  RecordScope own = scope;
  own.module.base = write.base;
  own.module.path = restored.module;
  PutScope(record, "restored", own);
  PutPlace(record, own, write.address);
  record.Text("target", RestoreTargetWord(write.target));
  record.Number("length", write.length);
  record.Bytes("before", BytesBefore(plan, write), write.length);
  record.Bytes("after", BytesAfter(plan, write), write.length);
  record.Number("written", restored.written);
  record.Flag("ok", !restored.changed && restored.written >= write.length);
  if (restored.changed) record.Flag("changed", true);
  return true;
}

} // namespace

extern const FindingWriter kRestoredWriter = {Line, Shown, Record, nullptr};
