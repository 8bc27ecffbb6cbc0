// The export address table check: the table in the debuggee's memory against the module file's.
// Both hold RVAs, so no relocation applies; an entry that differs leads callers of
// GetProcAddress elsewhere. The table is taken where the file says it is (base +
// AddressOfFunctions).
#pragma once

#include <cstdint>

#include "core/base/debuggee_memory.h"
#include "core/base/destination_namer.h"
#include "core/base/finding_sink.h"
#include "core/base/walk_host.h"
#include "core/tables/export_table.h"

// Lines of differing entries a module gets; one more line counts the rest, so a table rewritten
// as a whole can neither flood the log nor stall the scan.
constexpr uint32_t kMaxEatLines = 64;

struct EatDifference {
  uint32_t index = 0;   // into the address table
  uint32_t ordinal = 0; // ordinalBase + index: FindExportByOrdinal names it (a named entry first)
  uint32_t fileRva = 0;
  uint32_t memoryRva = 0;
};

// The first entry i at or after *index, below first + count and file.functionCount, where
// memory[i - first] (entry i of the table in memory: memory holds count entries from first on)
// differs from file.functions[i], unless the file's entry is a forwarder and memory holds 0 (what
// Wine's loader leaves of a forwarder to a module it cannot load). True with *out set and *index
// moved behind it; false at the end.
bool NextEatDifference(const ExportTable& file, const uint32_t* memory, uint32_t count, uint32_t* index,
                       EatDifference* out, uint32_t first = 0);

// Reads the address table of the module loaded at base (file: ReadExportTable over the module's
// file, null when that failed; module: its name for the lines) from memory and writes into
// findings one Eat finding per differing entry (address base + functionsRva + 4 * i, destination
// base + the RVA in memory, named by namer; counted in *counts), at most kMaxEatLines, then one
// about the table, "Eat - zlib1.dll: 12 more entries differ" (counted as unlisted). A table that
// cannot be read, in the file ("Eat - zlib1.dll: export table unreadable in the file, not
// checked") or in memory, gets one Eat finding about the table, counted as notChecked. Of host,
// only StopRequested is used. Returns false when host.StopRequested() turned true.
bool CheckExports(const ExportTable* file, const char* module, uint64_t base, DebuggeeMemory& memory,
                  DestinationNamer& namer, WalkHost& host, FindingSink& findings, TableCounts* counts);
