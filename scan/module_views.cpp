#include "scan/module_views.h"

#include <windows.h>

#include "scan/debuggee_regions.h"

namespace {

// An image has a region for each run of pages of one protection; far fewer than this.
constexpr uint32_t kMaxRegions = 4096;

// The extent of the image mapping that starts at base: its regions of that allocation, in order.
void QueryMapping(uint32_t base, ModuleViews* views) {
  const HANDLE process = DebuggeeProcess();
  if (process == nullptr) return;
  AddressRegion region;
  uint64_t at = base;
  for (uint32_t k = 0; k < kMaxRegions && at < 0x100000000ull; ++k) {
    if (!QueryRegion(process, static_cast<uint32_t>(at), &region)) return;
    if (k == 0) {
      views->queried = true;
      views->image = region.type == MEM_IMAGE;
      views->allocationBase = region.allocationBase;
    }
    if (region.type != MEM_IMAGE || region.allocationBase != base || region.size == 0) return;
    at = uint64_t{region.base} + region.size;
    views->extent = static_cast<uint32_t>(at - base);
  }
}

} // namespace

ModuleViews TakeModuleViews(uint32_t base, uint32_t listedSize, const HostModule* record) {
  ModuleViews views;
  views.base = base;
  views.listedSize = listedSize;
  if (record != nullptr) {
    views.hostRecord = true;
    views.hostBase = record->base;
    views.hostSize = record->size;
  }
  QueryMapping(base, &views);
  return views;
}

uint32_t ReadLoadedHeaders(const ModuleViews& views, uint8_t (&out)[kLoadedHeaderBytes]) {
  const uint32_t length = views.extent < kLoadedHeaderBytes ? views.extent : kLoadedHeaderBytes;
  return CallReadMemory(out, views.base, length, host_abi::kReadSkipBreakpoints);
}
