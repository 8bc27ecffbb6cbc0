// A finding's lines in the scan log, and whether they go to the debugger's log window too; its
// record is FormatFindingRecord's (report_records.h). Each kind's writer (finding_writer.h) says
// them. Pure: any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/finding.h"
#include "core/walks/compare_outcome.h"

// Room for any finding's line: the log's own room for a line's message.
constexpr size_t kFindingLineCapacity = 2048;

// Line `index` (from 0) of the finding's lines into out (capacity counts the NUL), cut to fit;
// false, and the empty text, when it has no such line. Every finding has one line, but a module's
// outcome, which has none to two (FormatOutcomeLine), and zero places with patches not listed,
// which have two; module is the module it is about.
bool FormatFindingLine(char* out, size_t capacity, const ModuleLabel& module, const Finding& finding, uint32_t index);

// Whether the finding's lines also go to the debugger's log window, where a double click goes to
// *address: the Hook, Zero, Header and Restored lines, the Iat and Eat lines of a slot or an
// entry, the Memory lines of a place, the restore's closing line (at 0), and the line of a module
// skipped as not what it claims (at its base).
bool ShownInLogWindow(const ModuleLabel& module, const Finding& finding, uint64_t* address);

// Whether the finding's lines go into the scan log: all but those about the log's own file.
bool WrittenToLog(const Finding& finding);
