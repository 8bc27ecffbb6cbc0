// The Not written line about a file of the log that lost lines or records: shown in the log
// window; into the log itself only when the log is not that file; no record, the report being
// the other file.
#include "core/report/finding_writer.h"
#include "core/report/lost_writes.h"

namespace {

static_assert(kNotWrittenLineCapacity <= kFindingLineCapacity, "a line is never cut");

bool Line(char* out, size_t capacity, const ModuleLabel&, const Finding& finding, uint32_t index) {
  if (index > 0) return false;
  const NotWrittenFinding& lost = finding.As<NotWrittenFinding>();
  FormatNotWrittenLine(out, capacity, lost.part, lost.path, *lost.writes, lost.errorText);
  return true;
}

bool Shown(const ModuleLabel&, const Finding&, uint64_t* address) {
  *address = 0;
  return true;
}

bool Logged(const Finding& finding) { return finding.As<NotWrittenFinding>().logged; }

} // namespace

extern const FindingWriter kNotWrittenWriter = {Line, Shown, nullptr, Logged};
