#include "core/memory/summary_counter.h"

#include "core/memory/memory_places.h"
#include "core/walks/compare_outcome.h"

namespace {

// A Hook line, or an Iat or Eat line of a slot or entry found leading elsewhere.
bool IsHook(const Finding& finding) {
  switch (finding.kind) {
  case FindingKind::Hook: return true;
  case FindingKind::Iat:
  case FindingKind::Eat: return finding.As<TableFinding>().hasDestination;
  default: return false;
  }
}

} // namespace

void SummaryCounter::Write(const Finding& finding) {
  if (finding.kind == FindingKind::Outcome && RanOverModule(finding.As<CompareOutcome>())) {
    ++counts_.modules;
    // A search that ran over the module says whether it found a changed byte, slot or entry.
    if (finding.As<CompareOutcome>().found) ++counts_.withChanges;
  }
  if (finding.kind == FindingKind::Outcome && finding.As<CompareOutcome>().status == CompareStatus::Untrusted)
    ++counts_.skipped;
  if (finding.kind == FindingKind::Memory) {
    const MemoryFinding& memory = finding.As<MemoryFinding>();
    counts_.memory += memory.hasPlace ? 1 : memory.more;
  }
  if (IsHook(finding)) {
    ++counts_.hooks;
    uint64_t destination = 0;
    if (LeadsOutside(finding, &destination)) ++counts_.outside;
  }
  next_.Write(finding);
}
