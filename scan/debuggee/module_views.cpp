#include "scan/debuggee/module_views.h"

#include <windows.h>

#include "core/base/code_width.h"
#include "scan/debuggee/debuggee_regions.h"

namespace {

// An image has a region for each run of pages of one protection; far fewer than this.
constexpr uint32_t kMaxRegions = 4096;
constexpr uint32_t kPage = 0x1000;

// A size no image reaches stays too large to be taken for another.
uint32_t Size32(uint64_t size) { return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size); }

// Whether an image mapping starts at base and spans exactly extent bytes: its last page is of the
// image mapping that starts at base (so base is its first page), and the page behind it is not. A
// mapping is one run of pages, so two queries tell, where walking its regions takes one for each
// (each a trip into the debuggee under Wine).
bool SpansExactly(HANDLE process, uint64_t base, uint32_t extent) {
  AddressRegion region;
  const uint64_t last = base + extent - kPage;
  if (extent < kPage || last >= AddressSpaceTop() || !QueryRegion(process, last, &region) || region.type != MEM_IMAGE ||
      region.allocationBase != base)
    return false;
  const uint64_t behind = base + extent; // none at the top of the address space
  return behind >= AddressSpaceTop() || !QueryRegion(process, behind, &region) || region.allocationBase != base;
}

// The extent of the image mapping that starts at base: the one the module list gives when the
// mapping spans it, else its regions of that allocation, in order.
void QueryMapping(HANDLE process, uint64_t base, uint32_t listed, ModuleViews* views) {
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
  for (uint32_t k = 0; k < kMaxRegions && at < AddressSpaceTop(); ++k) {
    if (k > 0 && !QueryRegion(process, at, &region)) return;
    if (region.type != MEM_IMAGE || region.allocationBase != base || region.size == 0) return;
    at = region.base + region.size;
    views->extent = Size32(at - base);
  }
}

} // namespace

ModuleViews TakeModuleViews(uint64_t base, uint32_t listedSize, const DebuggerModule* record, void* process) {
  ModuleViews views;
  views.base = base;
  views.listedSize = listedSize;
  if (record != nullptr) {
    views.hostRecord = true;
    views.hostBase = record->base;
    views.hostSize = Size32(record->size);
  }
  QueryMapping(process, base, PageRoundUp(listedSize), &views);
  return views;
}

uint32_t ReadLoadedHeaders(const ModuleViews& views, uint8_t (&out)[kLoadedHeaderBytes]) {
  return static_cast<uint32_t>(HostDebugger().ReadMemory(out, views.base, LoadedHeaderLength(views)));
}
