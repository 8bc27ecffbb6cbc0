// What the user is told, at the end of a scan, of its lines and records that never reached their
// files. The scan's thread.
#pragma once

#include <cstddef>

#include "core/report/lost_writes.h"
#include "log/write_tally.h"

// Room for the lines of both files.
constexpr size_t kNotWrittenTextCapacity = 2 * kNotWrittenLineCapacity;

// For each file that lost some of what the scan gave it, one line in the debugger's log window,
// highlighted; the report's also in the log, when the log lost none. Into box (capacity above 0,
// counting the NUL) those lines, one a line, when the log lost some: the final box then says so;
// "" when the log lost none.
void TellNotWritten(const WriteTally& writes, char* box, size_t capacity);
