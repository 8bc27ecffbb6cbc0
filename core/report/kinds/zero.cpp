// A Zero line, and a second one for the patches of such bytes without a Hook line; shown in the
// log window at the first such byte; their "zero" record.
#include "core/hooks/hook_text.h"
#include "core/report/finding_writer.h"
#include "core/report/record_parts.h"

namespace {

bool Line(char* out, size_t capacity, const ModuleLabel&, const Finding& finding, uint32_t index) {
  const ZeroFinding& zero = finding.As<ZeroFinding>();
  if (index == 0) {
    FormatZeroLine(out, capacity, zero.address, zero.count);
    return true;
  }
  if (index > 1 || zero.unlisted == 0) return false;
  FormatZeroUnlistedLine(out, capacity, zero.unlisted);
  return true;
}

bool Shown(const ModuleLabel&, const Finding& finding, uint64_t* address) {
  *address = finding.As<ZeroFinding>().address;
  return true;
}

bool Record(JsonRecord& record, const RecordScope& scope, const Finding& finding) {
  const ZeroFinding& zero = finding.As<ZeroFinding>();
  PutScope(record, "zero", scope);
  PutPlace(record, scope, zero.address);
  record.Number("count", zero.count);
  if (zero.unlisted > 0) record.Number("unlisted", zero.unlisted);
  return true;
}

} // namespace

extern const FindingWriter kZeroWriter = {Line, Shown, Record, nullptr};
