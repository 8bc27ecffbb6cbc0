// The walk of the debuggee's memory after the last module of an all-modules hook search
// (core/memory_places.h, core/memory_report.h) over the kernel's view of the debuggee.
#pragma once

#include <cstdint>

class ScanSession;

// The scan's thread, after its hook searches. Writes the Memory findings of process pid, or one
// saying why its memory could not be walked, and counts the places in session.counts. Ends
// quietly, counting nothing, once a stop is requested or when the debuggee has ended.
void WalkDebuggeeMemory(uint32_t pid, ScanSession& session);
