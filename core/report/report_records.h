// The records of the scan report (Driftwarden.jsonl), one JSON object a line (JsonRecord): one for
// each finding (finding.h), and the run's start and end. Each FormatXxxRecord writes its line into
// out (capacity counts the NUL; kJsonRecordCapacity holds any record whose texts are as long as
// the plug-in's buffers allow) and returns its length, "\n" included; 0 with the empty text when
// nothing is to be written.
//
// Every record opens with "record" (its kind) and "time". Records about a module go on with
// "pid" (the debuggee's), "module" (the path of its file), "base" and, when there is one,
// "section"; those about the debuggee as a whole with "pid" alone. Addresses, RVAs and file
// offsets are strings "0x%08X"; sizes and counts are numbers; byte strings are hexadecimal, two
// digits a byte. Pure functions: any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/finding.h"
#include "core/report/record_scope.h"

// Room for any record: a path of 260 bytes, an instruction's texts of 256, names and
// destination texts of 600, and byte strings of kMaxRestoreWriteLength, every byte escaped.
constexpr size_t kJsonRecordCapacity = 16384;

// {"record":"start","time":...,"debugger_pid":1234,"revision":2}: the plug-in's pid and revision.
size_t FormatStartRecord(char* out, size_t capacity, const LogTime& time, uint32_t debuggerPid, uint32_t revision);
// {"record":"end","time":...,"debugger_pid":1234}
size_t FormatEndRecord(char* out, size_t capacity, const LogTime& time, uint32_t debuggerPid);

// "unknown_module", "path_too_long", "file_unreadable", "file_read_short", "no_memory",
// "not_pe_image", "bad_plan", "packed", "untrusted", "changed", "compared", "memory_short",
// "no_code_in_file", "cancelled", "fault";
// "not_run" for NotRun.
const char* CompareStatusWord(CompareStatus status);

// The finding's record, its kind the record's:
// "module" (an outcome): "scan" ("hook" or "xor"), "status" (CompareStatusWord), "clean"
//   (IsClean); a hook search's "differences" and "stopped", and "not_checked" when it left parts
//   unchecked ("sections", "imports", "exports", comma-separated in that order); "delivered" and
//   "wanted" for FileReadShort and MemoryShort, "compared" for MemoryShort; "reason" for
//   NotPeImage, BadPlan and Untrusted; "fault_code" and "fault_address" for Fault. None for
//   NotRun, which the log does not mention either.
// "diff": "address", "rva", "file_offset", "memory" and "file" (one byte each), "instruction" and
//   "comment" (the record's texts; read at most to the end of their fields).
// "hook": "address", "rva", "function", "changed", "kind"; with a destination "destination",
//   "owner" and "outside"; with the bytes "length", "memory" and "file".
// "zero": "address" and "rva" of the first changed byte with a 0 on one side, "count" of them;
//   "unlisted", the patches of them without a Hook line, when there are any.
// "header": "change" ("erased", "entry_point", "section_flags", "more_section_flags"); but for
//   the last, "address" and "rva" of the field in memory (of the base when erased); the values
//   "memory" and "file" of an entry point or a section's flags, the section's "name"; "count" of
//   the sections left out.
// "section": "address", "compared", and "length" (the bytes the file holds to compare) or
//   "reason".
// "iat" and "eat": with an entry "address", "rva" and "function"; with a destination
//   "destination", "owner" and "outside"; "expected"; a reason "reason".
// "xor": "address", "rva", "instruction" and "comment" (read at most to the end of their fields;
//   left out without an instruction).
// "restored", one a place written back ("module" and "base" are the place's module's, whatever
//   the scope's): "address", "rva", "target" (RestoreTargetWord), "length", "before" and "after"
//   (the bytes in memory before, the file's), "written" (what the debugger said it wrote) and
//   "ok" (all of them).
// "restore" and "summary", about the debuggee: the counts of their lines,
//   {"record":"restore","time":...,"pid":260,"places":6,"bytes":19,"modules":2,"failed":0,"left_out":0}
//   {"record":"summary","time":...,"pid":260,"modules":42,"with_changes":1,"hooks":3,"outside":1},
//   with "memory_regions" (the Memory lines' places) behind when there are any.
// "memory", about the debuggee: for a place "address", "size", "type" ("private", "mapped",
//   "image"), "protection" and "allocation_protection" (as the lines write them: "RWX"),
//   "content" (MemoryContentWord); for a PE image "image_base", "name" (when it has one),
//   "entry_point" (when it has one) and "sections"; for erased headers "image_base" and "sections"
//   (when a section table is left); for a mapped image "path" (when the system gives one); for
//   code "instruction" and "comment" (when read); then "hooks", the Hook, Iat and Eat lines that
//   lead into it. About the walk as a whole: "reason".
// "note", beside a module's lines: "note" ("not_yet_listed", "relocations_not_applied" with
//   "count", "sections_beyond" with "count" and "limit", "section_no_memory",
//   "module_list_unavailable"); "restore_no_memory" about the debuggee. None for a module's opening
//   line or the module a single-module scan looks for; none for a Not written line either.
size_t FormatFindingRecord(char* out, size_t capacity, const RecordScope& scope, const Finding& finding);
