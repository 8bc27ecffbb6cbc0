// A restore's plan for one module, made from what its hook search found: every changed run of each
// compared stretch, listed by a Diff line or not, and each import slot and export entry found
// leading elsewhere, put back where the loader put it. The search's findings pass through it on
// their way to the log. Runs on the search's thread.
#pragma once

#include <cstdint>

#include "core/base/byte_view.h"
#include "core/base/finding_sink.h"
#include "core/pe/compare_plan.h"
#include "core/restore/restore_plan.h"

class RestorePlanner : public FindingSink {
public:
  // The writes go into *plan (null: no restore is planned) for the module loaded at base; every
  // finding goes on to next. plan and next must outlive the planner.
  RestorePlanner(RestorePlan* plan, uint64_t base, FindingSink& next) : plan_(plan), base_(base), next_(next) {}

  // The file's bytes over every changed run of a compared stretch (ChangedRuns); the runs the
  // plan has no room for are counted in its leftOut.
  void PlanStretch(const ScanPlan& stretch, ByteView file, ByteView memory);

  // An Iat or Eat finding of a slot or an entry that knows where the loader puts it gets its write
  // (the slot's value, the entry's RVA); then the finding goes on.
  void Write(const Finding& finding) override;

private:
  RestorePlan* plan_;
  uint64_t base_;
  FindingSink& next_;
};
