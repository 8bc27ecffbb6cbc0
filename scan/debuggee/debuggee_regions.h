// The kernel's view of the debuggee's address space: its regions, as VirtualQueryEx reports them on
// the debugger's process handle.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/memory/memory_places.h"

// Any thread. The debuggee's process handle, the debugger's own (never to be closed); null when
// the debugger has none.
HANDLE DebuggeeProcess();

// Any thread. The region of process that holds address; false when the system answers nothing.
bool QueryRegion(HANDLE process, uint64_t address, AddressRegion* out);
