/*
 * Turns VirtualQueryEx's answer for one address into an AddressRegion; when the system gives no
 * full answer, out stays untouched.
 */
#include "scan/debuggee/debuggee_regions.h"

#include "host/debugger.h"

HANDLE DebuggeeProcess() { return HostDebugger().ProcessHandle(); }

bool QueryRegion(HANDLE process, uint64_t address, AddressRegion* out) {
  MEMORY_BASIC_INFORMATION region;
  if (VirtualQueryEx(process, reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(address)), &region, sizeof region) !=
      sizeof region)
    return false;
  // The page holding address, not the region's start: 0x401234 gives base 0x401000, and size
  // counts from there.
  out->base = reinterpret_cast<uintptr_t>(region.BaseAddress);
  out->size = region.RegionSize;
  out->allocationBase = reinterpret_cast<uintptr_t>(region.AllocationBase);
  out->allocationProtect = region.AllocationProtect;
  out->state = region.State;
  out->protect = region.Protect;
  out->type = region.Type;
  return true;
}
