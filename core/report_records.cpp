#include "report_records.h"

#include <cstdio>

#include "json_record.h"
#include "scan_mode.h"

namespace {

// A normal time takes 23 characters, e.g. "2001-02-03T04:05:06.007". One that does not fit in text
// comes back empty, and the record then carries an empty "time" rather than a cut one.
void PutTime(JsonRecord& record, const LogTime& time) {
  char text[40];
  FormatRecordTime(text, sizeof text, time);
  record.Text("time", text);
}

// "record", "time", "pid", "module", "base" and "section": how a module's record opens.
void PutScope(JsonRecord& record, const char* kind, const RecordScope& scope) {
  record.Text("record", kind);
  PutTime(record, scope.time);
  record.Number("pid", scope.module.pid);
  record.Text("module", scope.module.path);
  record.Address("base", scope.module.base);
  // A null or empty section name leaves the key out, for findings that belong to the module as a
  // whole.
  if (scope.section != nullptr && scope.section[0] != '\0') record.Text("section", scope.section);
}

// The rva is counted from the scope's base: address 0x10001234 in a module at 0x10000000 gives
// 0x1234. The scope must therefore be that of the module holding the address, since an address
// below the base would wrap to a large value.
void PutPlace(JsonRecord& record, const RecordScope& scope, uint32_t address) {
  record.Address("address", address);
  record.Address("rva", address - scope.module.base);
}

// A null text adds neither key. sizeof measures the members themselves, so result and comment must
// stay arrays; for a pointer it would give the pointer's size.
void PutInstruction(JsonRecord& record, const InstructionText* text) {
  if (text == nullptr) return;
  record.Text("instruction", text->result, sizeof text->result);
  record.Text("comment", text->comment, sizeof text->comment);
}

void PutDestination(JsonRecord& record, uint32_t destination, const char* owner, bool outside) {
  record.Address("destination", destination);
  record.Text("owner", owner);
  record.Flag("outside", outside);
}

size_t FormatTableRecord(char* out, size_t capacity, const char* kind, const RecordScope& scope,
                         const TableFinding& finding) {
  JsonRecord record(out, capacity);
  PutScope(record, kind, scope);
  if (finding.hasEntry) {
    PutPlace(record, scope, finding.address);
    record.Text("function", finding.function);
  }
  if (finding.hasDestination) PutDestination(record, finding.destination, finding.owner, finding.outside);
  if (finding.hasExpected) record.Address("expected", finding.expected);
  if (finding.reason != nullptr && finding.reason[0] != '\0') record.Text("reason", finding.reason);
  return record.Finish();
}

// "record", "time" and "pid": how a record about the whole run or search opens.
void PutRunHead(JsonRecord& record, const char* kind, const LogTime& time, const char* pidKey,
                uint32_t pid) {
  // The key for the process id is the caller's choice, because start and end records name the
  // debugger's process ("debugger_pid") and the others the debuggee's ("pid").
  record.Text("record", kind);
  PutTime(record, time);
  record.Number(pidKey, pid);
}

} // namespace

// Writes the time as ISO 8601 date and time with milliseconds and no zone. It returns the length
// without the NUL, or 0 with an empty text when the whole does not fit; a capacity of 0 leaves out
// untouched.
size_t FormatRecordTime(char* out, size_t capacity, const LogTime& time) {
  if (capacity == 0) return 0;
  const int length = std::snprintf(out, capacity, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", time.year, time.month,
                                   time.day, time.hour, time.minute, time.second, time.millisecond);
  // snprintf returns the length the full text needs, even when it cuts it. A 23-character time
  // thus passes with a capacity of 24 and is emptied with 23, where the NUL would have no room.
  if (length < 0 || static_cast<size_t>(length) >= capacity) {
    out[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(length);
}

size_t FormatStartRecord(char* out, size_t capacity, const LogTime& time, uint32_t debuggerPid,
                         uint32_t revision) {
  JsonRecord record(out, capacity);
  PutRunHead(record, "start", time, "debugger_pid", debuggerPid);
  record.Number("revision", revision);
  return record.Finish();
}

size_t FormatEndRecord(char* out, size_t capacity, const LogTime& time, uint32_t debuggerPid) {
  JsonRecord record(out, capacity);
  PutRunHead(record, "end", time, "debugger_pid", debuggerPid);
  return record.Finish();
}

const char* CompareStatusWord(CompareStatus status) {
  switch (status) {
  case CompareStatus::NotRun: return "not_run";
  case CompareStatus::UnknownModule: return "unknown_module";
  case CompareStatus::PathTooLong: return "path_too_long";
  case CompareStatus::FileUnreadable: return "file_unreadable";
  case CompareStatus::FileReadShort: return "file_read_short";
  case CompareStatus::NoMemory: return "no_memory";
  case CompareStatus::NotPeImage: return "not_pe_image";
  case CompareStatus::BadPlan: return "bad_plan";
  case CompareStatus::Packed: return "packed";
  case CompareStatus::Untrusted: return "untrusted";
  case CompareStatus::Changed: return "changed";
  case CompareStatus::Compared: return "compared";
  case CompareStatus::MemoryShort: return "memory_short";
  case CompareStatus::Cancelled: return "cancelled";
  case CompareStatus::Fault: return "fault";
  }
  return "not_run";
}

size_t FormatModuleRecord(char* out, size_t capacity, const RecordScope& scope,
                          const CompareOutcome& outcome) {
  if (outcome.status == CompareStatus::NotRun) {
    if (capacity > 0) out[0] = '\0';
    return 0;
  }
  const bool hook = (outcome.mode & SCAN_HOOK) != 0;
  JsonRecord record(out, capacity);
  PutScope(record, "module", scope);
  record.Text("scan", hook ? "hook" : "xor");
  record.Text("status", CompareStatusWord(outcome.status));
  record.Flag("clean", IsClean(outcome));
  if (hook) {
    record.Number("differences", outcome.differences);
    record.Flag("stopped", outcome.stopped);
  }
  switch (outcome.status) {
  case CompareStatus::FileReadShort:
  case CompareStatus::MemoryShort:
    record.Number("delivered", outcome.delivered);
    record.Number("wanted", outcome.wanted);
    if (outcome.status == CompareStatus::MemoryShort) record.Number("compared", outcome.compared);
    break;
  case CompareStatus::NotPeImage:
  case CompareStatus::BadPlan:
  case CompareStatus::Untrusted:
    record.Text("reason", outcome.reason);
    break;
  case CompareStatus::Fault:
    record.Address("fault_code", outcome.faultCode);
    record.Address("fault_address", outcome.faultAddress);
    break;
  default:
    break;
  }
  return record.Finish();
}

size_t FormatDiffRecord(char* out, size_t capacity, const RecordScope& scope, const DiffFinding& diff) {
  JsonRecord record(out, capacity);
  PutScope(record, "diff", scope);
  PutPlace(record, scope, diff.address);
  record.Address("file_offset", diff.fileOffset);
  record.Bytes("memory", &diff.memory, 1);
  record.Bytes("file", &diff.file, 1);
  PutInstruction(record, diff.instruction);
  return record.Finish();
}

size_t FormatHookRecord(char* out, size_t capacity, const RecordScope& scope, const HookFinding& hook) {
  JsonRecord record(out, capacity);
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
  return record.Finish();
}

size_t FormatSectionRecord(char* out, size_t capacity, const RecordScope& scope,
                           const SectionFinding& section) {
  JsonRecord record(out, capacity);
  PutScope(record, "section", scope);
  record.Address("address", section.address);
  record.Flag("compared", section.compared);
  if (section.compared)
    record.Number("length", section.length);
  else
    record.Text("reason", section.reason);
  return record.Finish();
}

size_t FormatIatRecord(char* out, size_t capacity, const RecordScope& scope, const TableFinding& slot) {
  return FormatTableRecord(out, capacity, "iat", scope, slot);
}

size_t FormatEatRecord(char* out, size_t capacity, const RecordScope& scope, const TableFinding& entry) {
  return FormatTableRecord(out, capacity, "eat", scope, entry);
}

size_t FormatZeroRecord(char* out, size_t capacity, const RecordScope& scope, uint32_t firstAddress,
                        uint32_t count) {
  JsonRecord record(out, capacity);
  PutScope(record, "zero", scope);
  PutPlace(record, scope, firstAddress);
  record.Number("count", count);
  return record.Finish();
}

size_t FormatXorRecord(char* out, size_t capacity, const RecordScope& scope, uint32_t address,
                       const InstructionText* instruction) {
  JsonRecord record(out, capacity);
  PutScope(record, "xor", scope);
  PutPlace(record, scope, address);
  PutInstruction(record, instruction);
  return record.Finish();
}

size_t FormatRestoredRecord(char* out, size_t capacity, const RecordScope& scope, const RestorePlan& plan,
                            const RestoreWrite& write, uint32_t written) {
  RecordScope own = scope;
  own.module.base = write.base;
  JsonRecord record(out, capacity);
  PutScope(record, "restored", own);
  PutPlace(record, own, write.address);
  record.Text("target", RestoreTargetWord(write.target));
  record.Number("length", write.length);
  record.Bytes("before", BytesBefore(plan, write), write.length);
  record.Bytes("after", BytesAfter(plan, write), write.length);
  record.Number("written", written);
  record.Flag("ok", written >= write.length);
  return record.Finish();
}

size_t FormatRestoreRecord(char* out, size_t capacity, const LogTime& time, uint32_t pid,
                           const RestoreTotals& totals) {
  JsonRecord record(out, capacity);
  PutRunHead(record, "restore", time, "pid", pid);
  record.Number("places", totals.places);
  record.Number("bytes", totals.bytes);
  record.Number("modules", totals.modules);
  record.Number("failed", totals.failed);
  record.Number("left_out", totals.leftOut);
  return record.Finish();
}

size_t FormatSummaryRecord(char* out, size_t capacity, const LogTime& time, uint32_t pid,
                           const HookSearchCounts& counts) {
  JsonRecord record(out, capacity);
  PutRunHead(record, "summary", time, "pid", pid);
  record.Number("modules", counts.modules);
  record.Number("with_changes", counts.withChanges);
  record.Number("hooks", counts.hooks);
  record.Number("outside", counts.outside);
  return record.Finish();
}
