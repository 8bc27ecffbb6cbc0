// The notes about a module beside its findings ("[pid: 260] [0x63080000] c:\dir\zlib1.dll, ...", or
// indented on the line below it), the module a single-module scan looks for, and a restore that
// could not be planned; a "note" record for those that tell what a comparison did not or could not do.
#include "core/base/address_text.h"
#include "core/base/line_text.h"
#include "core/report/finding_writer.h"
#include "core/report/record_parts.h"

namespace {

// Each note's record word, in ScanNote's order; null for a line without a record.
const char* const kNoteWords[] = {
    nullptr,                   // Lookup
    nullptr,                   // Opened
    nullptr,                   // OpenedSystemDll
    "not_yet_listed",          // NotYetListed
    "relocations_not_applied", // RelocationsNotApplied
    "sections_beyond",         // SectionsBeyond
    "section_no_memory",       // SectionNoMemory
    "module_list_unavailable", // ModuleListUnavailable
    "restore_no_memory",       // RestoreNoMemory
};
static_assert(sizeof kNoteWords / sizeof kNoteWords[0] == static_cast<size_t>(ScanNote::RestoreNoMemory) + 1,
              "one word a note");

bool Line(char* out, size_t capacity, const ModuleLabel& module, const Finding& finding, uint32_t index) {
  if (index > 0) return false;
  const NoteFinding& note = finding.As<NoteFinding>();
  const uint32_t pid = module.pid;
  const AddressText plain = AddressText::Plain(module.base);
  const char* base = plain.text;
  const char* path = module.path;
  switch (note.note) {
  case ScanNote::Lookup:
    FormatCut(out, capacity, "[%s] pid: %d, Base: %s", path, pid, AddressText::Bare(module.base).text);
    break;
  case ScanNote::Opened: FormatCut(out, capacity, "[pid: %d] [%s] %s", pid, base, path); break;
  case ScanNote::OpenedSystemDll:
    // The log's old name for a module whose import address table opens its first section.
    FormatCut(out, capacity, "[pid: %d] [%s] %s, (system dll !)", pid, base, path);
    break;
  case ScanNote::NotYetListed:
    // Right below the module's line, which names it.
    FormatCut(out, capacity, "  not yet in the debugger's module list, compared from the process's own list");
    break;
  case ScanNote::RelocationsNotApplied:
    FormatCut(out, capacity, "[pid: %d] [%s] %s, %u relocations not applied (malformed)", pid, base, path, note.count);
    break;
  case ScanNote::SectionsBeyond:
    FormatCut(out, capacity, "[pid: %d] [%s] %s, %u sections beyond the %uth not compared", pid, base, path, note.count,
              note.limit);
    break;
  case ScanNote::SectionNoMemory:
    // The outcome's own words for a copy without memory.
    return FormatOutcomeLine(out, capacity, OutcomeOf(CompareStatus::NoMemory), module, 0);
  case ScanNote::ModuleListUnavailable:
    FormatCut(out, capacity, "[pid: %d] [%s] %s, module list unavailable, import slots not checked", pid, base, path);
    break;
  case ScanNote::RestoreNoMemory: FormatCut(out, capacity, "Restore - memory alloc fail, nothing written"); break;
  }
  return true;
}

bool Record(JsonRecord& record, const RecordScope& scope, const Finding& finding) {
  const NoteFinding& note = finding.As<NoteFinding>();
  const char* word = kNoteWords[static_cast<size_t>(note.note)];
  if (word == nullptr) return false;
  if (note.note == ScanNote::RestoreNoMemory)
    PutRunHead(record, "note", scope.time, "pid", scope.module.pid);
  else
    PutScope(record, "note", scope);
  record.Text("note", word);
  if (note.note == ScanNote::RelocationsNotApplied || note.note == ScanNote::SectionsBeyond)
    record.Number("count", note.count);
  if (note.note == ScanNote::SectionsBeyond) record.Number("limit", note.limit);
  return true;
}

} // namespace

extern const FindingWriter kNoteWriter = {Line, nullptr, Record, nullptr};
