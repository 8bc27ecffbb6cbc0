#include "process_memory.h"

#include <windows.h>

namespace standin {

size_t PrivateBytes() {
  size_t committed = 0;
  MEMORY_BASIC_INFORMATION region;
  for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) committed += region.RegionSize;
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    // Past the highest address the sum wraps to a lower one, which would start the walk again.
    if (next <= at) break; // the top of the address space
    at = next;
  }
  return committed;
}

} // namespace standin
