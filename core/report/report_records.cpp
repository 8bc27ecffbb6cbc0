#include "core/report/report_records.h"

#include <cstdio>
#include <cstring>

#include "core/pe/code_sections.h"
#include "core/hooks/hook_text.h"
#include "core/report/json_record.h"
#include "core/memory/memory_text.h"
#include "core/restore/restore_plan.h"
#include "core/base/scan_mode.h"
#include "core/base/walk_host.h"

namespace {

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
  if (scope.section != nullptr && scope.section[0] != '\0') record.Text("section", scope.section);
}

void PutPlace(JsonRecord& record, const RecordScope& scope, uint32_t address) {
  record.Address("address", address);
  record.Address("rva", address - scope.module.base);
}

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

// "record", "time" and "pid": how a record about the whole run or search opens.
void PutRunHead(JsonRecord& record, const char* kind, const LogTime& time, const char* pidKey,
                uint32_t pid) {
  record.Text("record", kind);
  PutTime(record, time);
  record.Number(pidKey, pid);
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

void PutModule(JsonRecord& record, const RecordScope& scope, const CompareOutcome& outcome) {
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
}

void PutDiff(JsonRecord& record, const RecordScope& scope, const DiffFinding& diff) {
  PutScope(record, "diff", scope);
  PutPlace(record, scope, diff.address);
  record.Address("file_offset", diff.fileOffset);
  record.Bytes("memory", &diff.memory, 1);
  record.Bytes("file", &diff.file, 1);
  PutInstruction(record, diff.instruction);
}

void PutHook(JsonRecord& record, const RecordScope& scope, const HookFinding& hook) {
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
}

void PutZero(JsonRecord& record, const RecordScope& scope, const ZeroFinding& zero) {
  PutScope(record, "zero", scope);
  PutPlace(record, scope, zero.address);
  record.Number("count", zero.count);
  if (zero.unlisted > 0) record.Number("unlisted", zero.unlisted);
}

const char* HeaderChangeWord(HeaderChange change) {
  switch (change) {
  case HeaderChange::Erased: return "erased";
  case HeaderChange::EntryPoint: return "entry_point";
  case HeaderChange::SectionFlags: return "section_flags";
  case HeaderChange::MoreSectionFlags: return "more_section_flags";
  }
  return "erased";
}

void PutHeader(JsonRecord& record, const RecordScope& scope, const HeaderFinding& header) {
  PutScope(record, "header", scope);
  record.Text("change", HeaderChangeWord(header.change));
  switch (header.change) {
  case HeaderChange::Erased: PutPlace(record, scope, header.address); break;
  case HeaderChange::EntryPoint:
    PutPlace(record, scope, header.address);
    record.Address("memory", header.memory);
    record.Address("file", header.file);
    break;
  case HeaderChange::SectionFlags:
    PutPlace(record, scope, header.address);
    record.Text("name", header.section);
    record.Address("memory", header.memory);
    record.Address("file", header.file);
    break;
  case HeaderChange::MoreSectionFlags: record.Number("count", header.file); break;
  }
}

// Why a further code section was not compared, as its record says it.
const char* NotComparedReason(const CodeSection& section) {
  switch (section.kind) {
  case CodeSectionKind::ExecutableWritable: return "executable and writable";
  case CodeSectionKind::NotPlanned: return PlanStatusText(section.planStatus);
  default: return "";
  }
}

void PutSection(JsonRecord& record, const RecordScope& scope, const CodeSection& section) {
  const bool compared = section.kind == CodeSectionKind::Compared;
  PutScope(record, "section", scope);
  record.Address("address", section.address);
  record.Flag("compared", compared);
  if (compared)
    record.Number("length", section.plan.fileLength);
  else
    record.Text("reason", NotComparedReason(section));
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

void PutXor(JsonRecord& record, const RecordScope& scope, const XorFinding& xorLine) {
  PutScope(record, "xor", scope);
  PutPlace(record, scope, xorLine.address);
  PutInstruction(record, xorLine.instruction);
}

void PutRestored(JsonRecord& record, const RecordScope& scope, const RestoredFinding& restored) {
  const RestorePlan& plan = *restored.plan;
  const RestoreWrite& write = *restored.write;
  RecordScope own = scope;
  own.module.base = write.base;
  own.module.path = restored.module;
  PutScope(record, "restored", own);
  PutPlace(record, own, write.address);
  record.Text("target", RestoreTargetWord(write.target));
  record.Number("length", write.length);
  record.Bytes("before", BytesBefore(plan, write), write.length);
  record.Bytes("after", BytesAfter(plan, write), write.length);
  record.Number("written", restored.written);
  record.Flag("ok", !restored.changed && restored.written >= write.length);
  if (restored.changed) record.Flag("changed", true);
}

void PutRestore(JsonRecord& record, const RecordScope& scope, const RestoreTotals& totals) {
  PutRunHead(record, "restore", scope.time, "pid", scope.module.pid);
  record.Number("places", totals.places);
  record.Number("bytes", totals.bytes);
  record.Number("modules", totals.modules);
  record.Number("failed", totals.failed);
  record.Number("left_out", totals.leftOut);
}

void PutSummary(JsonRecord& record, const RecordScope& scope, const HookSearchCounts& counts) {
  PutRunHead(record, "summary", scope.time, "pid", scope.module.pid);
  record.Number("modules", counts.modules);
  record.Number("with_changes", counts.withChanges);
  record.Number("hooks", counts.hooks);
  record.Number("outside", counts.outside);
  if (counts.memory > 0) record.Number("memory_regions", counts.memory);
}

void PutProtection(JsonRecord& record, const char* key, uint32_t protect) {
  char text[32];
  FormatProtection(text, sizeof text, protect);
  record.Text(key, text);
}

void PutMemory(JsonRecord& record, const RecordScope& scope, const MemoryFinding& memory) {
  PutRunHead(record, "memory", scope.time, "pid", scope.module.pid);
  if (!memory.hasPlace) {
    record.Text("reason", memory.reason);
    return;
  }
  char type[16];
  FormatMemoryType(type, sizeof type, memory.type);
  record.Address("address", memory.address);
  record.Number("size", memory.size);
  record.Text("type", type);
  PutProtection(record, "protection", memory.protect);
  PutProtection(record, "allocation_protection", memory.allocationProtect);
  record.Text("content", MemoryContentWord(memory.content));
  switch (memory.content) {
  case MemoryContent::PeImage:
    record.Address("image_base", memory.imageBase);
    if (memory.name[0] != '\0') record.Text("name", memory.name);
    if (memory.hasEntry) record.Address("entry_point", memory.entryPoint);
    record.Number("sections", memory.sections);
    break;
  case MemoryContent::HeadersErased:
    record.Address("image_base", memory.imageBase);
    if (memory.sections > 0) record.Number("sections", memory.sections);
    break;
  case MemoryContent::MappedImage:
    if (memory.path[0] != '\0') record.Text("path", memory.path);
    break;
  case MemoryContent::Code:
    PutInstruction(record, memory.instruction);
    break;
  }
  record.Number("hooks", memory.hooks);
}

} // namespace

size_t FormatRecordTime(char* out, size_t capacity, const LogTime& time) {
  if (capacity == 0) return 0;
  const int length = std::snprintf(out, capacity, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", time.year, time.month,
                                   time.day, time.hour, time.minute, time.second, time.millisecond);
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
  case CompareStatus::NoCodeInFile: return "no_code_in_file";
  case CompareStatus::Cancelled: return "cancelled";
  case CompareStatus::Fault: return "fault";
  }
  return "not_run";
}

size_t FormatFindingRecord(char* out, size_t capacity, const RecordScope& scope, const Finding& finding) {
  if (finding.kind == FindingKind::Outcome && finding.outcome->status == CompareStatus::NotRun) {
    if (capacity > 0) out[0] = '\0';
    return 0;
  }
  JsonRecord record(out, capacity);
  switch (finding.kind) {
  case FindingKind::Outcome: PutModule(record, scope, *finding.outcome); break;
  case FindingKind::Diff: PutDiff(record, scope, *finding.diff); break;
  case FindingKind::Hook: PutHook(record, scope, *finding.hook); break;
  case FindingKind::Zero: PutZero(record, scope, *finding.zero); break;
  case FindingKind::Header: PutHeader(record, scope, *finding.header); break;
  case FindingKind::Section: PutSection(record, scope, *finding.section); break;
  case FindingKind::Iat: PutTable(record, "iat", scope, *finding.table); break;
  case FindingKind::Eat: PutTable(record, "eat", scope, *finding.table); break;
  case FindingKind::Xor: PutXor(record, scope, *finding.xorLine); break;
  case FindingKind::Restored: PutRestored(record, scope, *finding.restored); break;
  case FindingKind::Restore: PutRestore(record, scope, *finding.restore); break;
  case FindingKind::Summary: PutSummary(record, scope, *finding.summary); break;
  case FindingKind::Memory: PutMemory(record, scope, *finding.memory); break;
  }
  return record.Finish();
}
