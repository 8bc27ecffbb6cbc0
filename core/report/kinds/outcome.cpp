// How one module's comparison ended: its closing lines (FormatOutcomeLine), shown in the log window
// for a module skipped as not what it claims, and its "module" record.
#include <cstring>

#include "core/base/scan_mode.h"
#include "core/report/finding_writer.h"
#include "core/report/record_parts.h"

namespace {

bool Line(char* out, size_t capacity, const ModuleLabel& module, const Finding& finding, uint32_t index) {
  return FormatOutcomeLine(out, capacity, finding.As<CompareOutcome>(), module, index);
}

// A module that is not what it claims is a finding too: the debugger shows its skip line at its base.
bool Shown(const ModuleLabel& module, const Finding& finding, uint64_t* address) {
  *address = module.base;
  return finding.As<CompareOutcome>().status == CompareStatus::Untrusted;
}

// "sections,imports,exports": the parts not checked, in that order.
void PutNotChecked(JsonRecord& record, uint32_t parts) {
  static const struct {
    uint32_t part;
    const char* word;
  } kWords[] = {{kSectionsNotChecked, "sections"}, {kImportsNotChecked, "imports"}, {kExportsNotChecked, "exports"}};
  char words[32] = "";
  for (const auto& named : kWords) {
    if ((parts & named.part) == 0) continue;
    if (words[0] != '\0') std::strcat(words, ",");
    std::strcat(words, named.word);
  }
  record.Text("not_checked", words);
}

void PutStatusFields(JsonRecord& record, const CompareOutcome& outcome) {
  switch (outcome.status) {
  case CompareStatus::FileReadShort:
  case CompareStatus::MemoryShort:
    record.Number("delivered", outcome.delivered);
    record.Number("wanted", outcome.wanted);
    if (outcome.status == CompareStatus::MemoryShort) record.Number("compared", outcome.compared);
    break;
  case CompareStatus::NotPeImage:
  case CompareStatus::BadPlan:
  case CompareStatus::Untrusted: record.Text("reason", outcome.reason); break;
  case CompareStatus::Fault:
    record.Hex("fault_code", outcome.faultCode);
    record.Hex("fault_address", outcome.faultAddress);
    break;
  default: break;
  }
}

// None for a comparison that did not run, which the log does not mention either.
bool Record(JsonRecord& record, const RecordScope& scope, const Finding& finding) {
  const CompareOutcome& outcome = finding.As<CompareOutcome>();
  if (outcome.status == CompareStatus::NotRun) return false;
  const bool hook = Includes(outcome.mode, ScanMode::Hook);
  PutScope(record, "module", scope);
  record.Text("scan", hook ? "hook" : "xor");
  record.Text("status", CompareStatusWord(outcome.status));
  record.Flag("clean", IsClean(outcome));
  if (hook) {
    record.Number("differences", outcome.differences);
    record.Flag("stopped", outcome.stopped);
    if (outcome.notChecked != 0) PutNotChecked(record, outcome.notChecked);
  }
  PutStatusFields(record, outcome);
  return true;
}

} // namespace

extern const FindingWriter kOutcomeWriter = {Line, Shown, Record, nullptr};
