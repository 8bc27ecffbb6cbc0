// What the all-modules Summary line counts, taken from the findings as they pass.
#pragma once

#include "core/base/finding.h"
#include "core/base/finding_sink.h"
#include "core/hooks/hook_text.h"

// Counts into counts what each finding adds to the Summary, then hands it on to next: a module's
// outcome, once it ran over the module, or when it was skipped as not what it claims; each Hook
// line and each Iat or Eat line of a slot or entry that leads elsewhere, and of them those that
// lead outside every module; each place of memory outside every module, also those a line only
// counts.
class SummaryCounter : public FindingSink {
public:
  SummaryCounter(HookSearchCounts& counts, FindingSink& next) : counts_(counts), next_(next) {}
  void Write(const Finding& finding) override;

private:
  HookSearchCounts& counts_;
  FindingSink& next_;
};
