// Where the plug-in's findings go: each one's lines into the scan log and, for those the core
// shows there, into the debugger's log window at the finding's address, highlighted; then its
// record into the report beside the log. Any thread.
#pragma once

#include "core/base/finding_sink.h"
#include "core/walks/compare_outcome.h"

class HeldFindings;

class FindingLog : public FindingSink {
public:
  // about: the module the findings lie in, or for those about the whole debuggee (a restore's
  // closing line, the all-modules summary) only its pid. Its path must outlive the log. held: where
  // the lines and records are kept instead until they are released (null: written at once).
  explicit FindingLog(const ModuleLabel& about, HeldFindings* held = nullptr) : module_(about), held_(held) {}

  // The section of the module the next findings lie in, for their records ("" for none); the
  // name must outlive its use.
  void InSection(const char* name) { section_ = name; }

  void Write(const Finding& finding) override;

private:
  ModuleLabel module_;
  HeldFindings* held_;
  const char* section_ = "";
};
