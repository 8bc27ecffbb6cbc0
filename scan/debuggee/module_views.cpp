#include "scan/debuggee/module_views.h"

#include <windows.h>

#include "scan/debuggee/debuggee_regions.h"

namespace {

// An image has a region for each run of pages of one protection; far fewer than this.
constexpr uint32_t kMaxRegions = 4096;
constexpr uint32_t kPage = 0x1000;

// Whether an image mapping starts at base and spans exactly extent bytes: its last page is of the
// image mapping that starts at base (so base is its first page), and the page behind it is not. A
// mapping is one run of pages, so two queries tell, where walking its regions takes one for each
// (each a trip into the debuggee under Wine).
bool SpansExactly(HANDLE process, uint32_t base, uint32_t extent) {
  AddressRegion region;
  const uint64_t last = uint64_t{base} + extent - kPage;
  if (extent < kPage || last >= 0x100000000ull || !QueryRegion(process, static_cast<uint32_t>(last), &region) ||
      region.type != MEM_IMAGE || region.allocationBase != base)
    return false;
  const uint64_t behind = uint64_t{base} + extent; // none at the top of the address space
  return behind >= 0x100000000ull || !QueryRegion(process, static_cast<uint32_t>(behind), &region) ||
         region.allocationBase != base;
}

// The extent of the image mapping that starts at base: the one the module list gives when the
// mapping spans it, else its regions of that allocation, in order.
void QueryMapping(HANDLE process, uint32_t base, uint32_t listed, ModuleViews* views) {
  if (process == nullptr) return;
  if (SpansExactly(process, base, listed)) {
    views->queried = true;
    views->image = true;
    views->allocationBase = base;
    views->extent = listed;
    return;
  }
  AddressRegion region;
  if (!QueryRegion(process, base, &region)) return;
  views->queried = true;
  views->image = region.type == MEM_IMAGE;
  views->allocationBase = region.allocationBase;
  if (!views->image || region.allocationBase != base) return;
  uint64_t at = base;
  for (uint32_t k = 0; k < kMaxRegions && at < 0x100000000ull; ++k) {
    if (k > 0 && !QueryRegion(process, static_cast<uint32_t>(at), &region)) return;
    if (region.type != MEM_IMAGE || region.allocationBase != base || region.size == 0) return;
    at = uint64_t{region.base} + region.size;
    views->extent = static_cast<uint32_t>(at - base);
  }
}

} // namespace

ModuleViews TakeModuleViews(uint32_t base, uint32_t listedSize, const DebuggerModule* record, void* process) {
  ModuleViews views;
  views.base = base;
  views.listedSize = listedSize;
  if (record != nullptr) {
    views.hostRecord = true;
    views.hostBase = static_cast<uint32_t>(record->base);
    views.hostSize = static_cast<uint32_t>(record->size);
  }
  QueryMapping(process, base, PageRoundUp(listedSize), &views);
  return views;
}

uint32_t ReadLoadedHeaders(const ModuleViews& views, uint8_t (&out)[kLoadedHeaderBytes]) {
  return static_cast<uint32_t>(HostDebugger().ReadMemory(out, views.base, LoadedHeaderLength(views)));
}
