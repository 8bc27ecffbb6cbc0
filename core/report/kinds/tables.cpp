// The Iat and Eat lines, which share their fields: those of a slot or an entry are shown in the
// log window at it; their "iat" and "eat" records.
#include "core/report/finding_writer.h"
#include "core/report/record_parts.h"
#include "core/tables/table_lines.h"

namespace {

static_assert(kTableLineCapacity <= kFindingLineCapacity, "a line is never cut");

bool IatLine(char* out, size_t capacity, const ModuleLabel&, const Finding& finding, uint32_t index) {
  if (index > 0) return false;
  FormatIatLine(out, capacity, finding.As<TableFinding>());
  return true;
}

bool EatLine(char* out, size_t capacity, const ModuleLabel&, const Finding& finding, uint32_t index) {
  if (index > 0) return false;
  FormatEatLine(out, capacity, finding.As<TableFinding>());
  return true;
}

bool Shown(const ModuleLabel&, const Finding& finding, uint64_t* address) {
  const TableFinding& table = finding.As<TableFinding>();
  if (!table.hasEntry) return false;
  *address = table.address;
  return true;
}

void PutTable(JsonRecord& record, const char* kind, const RecordScope& scope, const TableFinding& finding) {
  PutScope(record, kind, scope);
  if (finding.hasEntry) {
    PutPlace(record, scope, finding.address);
    record.Text("function", finding.function);
  }
  if (finding.hasDestination) PutDestination(record, finding.destination, finding.owner, finding.outside);
  if (finding.hasExpected) record.Address("expected", finding.expected);
  if (finding.reason != nullptr && finding.reason[0] != '\0') record.Text("reason", finding.reason);
}

bool IatRecord(JsonRecord& record, const RecordScope& scope, const Finding& finding) {
  PutTable(record, "iat", scope, finding.As<TableFinding>());
  return true;
}

bool EatRecord(JsonRecord& record, const RecordScope& scope, const Finding& finding) {
  PutTable(record, "eat", scope, finding.As<TableFinding>());
  return true;
}

} // namespace

extern const FindingWriter kIatWriter = {IatLine, Shown, IatRecord, nullptr};
extern const FindingWriter kEatWriter = {EatLine, Shown, EatRecord, nullptr};
