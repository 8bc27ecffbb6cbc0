/*
 * Passes each read to the host's ReadWhole, which takes the destination first.
 */
#include "scan/debuggee/debugger_memory.h"

#include "host/debugger.h"

bool DebuggerMemory::Read(uint64_t address, uint8_t* out, uint32_t length) {
  return HostDebugger().ReadWhole(out, address, length);
}
