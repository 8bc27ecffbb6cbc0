#include "core/restore/restore_planner.h"

#include "core/base/code_width.h"
#include "core/walks/changed_bytes.h"

void RestorePlanner::PlanStretch(const ScanPlan& stretch, ByteView file, ByteView memory) {
  if (plan_ == nullptr) return;
  Patch runs[kMaxRestoreWrites];
  uint32_t more = 0;
  const uint32_t count = ChangedRuns(stretch, file, memory, runs, kMaxRestoreWrites, &more);
  PlanPatchWrites(*plan_, base_, stretch, file, memory, runs, count);
  plan_->leftOut += more;
}

void RestorePlanner::Write(const Finding& finding) {
  const bool table = finding.kind == FindingKind::Iat || finding.kind == FindingKind::Eat;
  if (plan_ != nullptr && table) {
    const TableFinding& entry = finding.As<TableFinding>();
    if (entry.hasEntry && entry.hasDestination && entry.hasExpected) {
      if (finding.kind == FindingKind::Iat)
        PlanValueWrite(*plan_, RestoreTarget::ImportSlot, base_, entry.address, entry.destination, entry.expected,
                       TargetWidth() == CodeWidth::Bits64 ? 8 : 4);
      else // the table holds 4-byte RVAs
        PlanValueWrite(*plan_, RestoreTarget::ExportEntry, base_, entry.address, entry.destination - base_,
                       entry.expected - base_, 4);
    }
  }
  next_.Write(finding);
}
