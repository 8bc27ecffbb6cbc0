// A Hook line: a patch explained, shown in the log window at its first changed byte; its "hook"
// record.
#include "core/hooks/hook_text.h"
#include "core/report/finding_writer.h"
#include "core/report/record_parts.h"

namespace {

static_assert(kHookLineSize <= kFindingLineCapacity, "a line is never cut");

bool Line(char* out, size_t capacity, const ModuleLabel&, const Finding& finding, uint32_t index) {
  if (index > 0) return false;
  FormatHookLine(out, capacity, finding.As<HookFinding>());
  return true;
}

bool Shown(const ModuleLabel&, const Finding& finding, uint64_t* address) {
  *address = finding.As<HookFinding>().address;
  return true;
}

bool Record(JsonRecord& record, const RecordScope& scope, const Finding& finding) {
  const HookFinding& hook = finding.As<HookFinding>();
  PutScope(record, "hook", scope);
  PutPlace(record, scope, hook.address);
  record.Text("function", hook.function);
  record.Number("changed", hook.changed);
  record.Text("kind", hook.kind);
  if (hook.hasDestination) PutDestination(record, hook.destination, hook.owner, hook.outside);
  if (hook.memory != nullptr && hook.file != nullptr) {
    record.Number("length", hook.length);
    record.Bytes("memory", hook.memory, hook.length);
    record.Bytes("file", hook.file, hook.length);
  }
  if (hook.path[0] != '\0') record.Text("path", hook.path);
  return true;
}

} // namespace

extern const FindingWriter kHookWriter = {Line, Shown, Record, nullptr};
