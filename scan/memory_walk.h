// The walk of the debuggee's memory after the last module of an all-modules hook search: a Memory
// line for each place of executable memory that no module of the scan's list accounts for (core/
// memory_places.h, core/memory_content.h), with the count of the search's lines that lead there.
#pragma once

#include <cstdint>

class ScanSession;

// Memory lines a search writes; one more line counts the rest, as for the Eat lines.
constexpr uint32_t kMaxMemoryLines = 64;

// The scan's thread, after its hook searches. Writes the Memory findings of process pid, at most
// kMaxMemoryLines and one about the rest, or one saying why the memory could not be walked; counts
// the places in session.counts. Ends quietly, counting nothing, once a stop is requested or when
// the debuggee has ended.
void WalkDebuggeeMemory(uint32_t pid, ScanSession& session);
