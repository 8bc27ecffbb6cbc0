// A further code section of a hook search: its line and its "section" record.
#include "core/pe/code_sections.h"
#include "core/report/finding_writer.h"
#include "core/report/record_parts.h"

namespace {

bool Line(char* out, size_t capacity, const ModuleLabel&, const Finding& finding, uint32_t index) {
  if (index > 0) return false;
  FormatCodeSectionLine(out, capacity, finding.As<CodeSection>());
  return true;
}

// Why a further code section was not compared, as its record says it.
const char* NotComparedReason(const CodeSection& section) {
  switch (section.kind) {
  case CodeSectionKind::ExecutableWritable: return "executable and writable";
  case CodeSectionKind::NotPlanned: return PlanStatusText(section.planStatus);
  default: return "";
  }
}

bool Record(JsonRecord& record, const RecordScope& scope, const Finding& finding) {
  const CodeSection& section = finding.As<CodeSection>();
  const bool compared = section.kind == CodeSectionKind::Compared;
  PutScope(record, "section", scope);
  record.Address("address", section.address);
  record.Flag("compared", compared);
  if (compared)
    record.Number("length", section.plan.fileLength);
  else
    record.Text("reason", NotComparedReason(section));
  return true;
}

} // namespace

extern const FindingWriter kSectionWriter = {Line, nullptr, Record, nullptr};
