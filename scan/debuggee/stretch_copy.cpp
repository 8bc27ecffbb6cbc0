#include "scan/debuggee/stretch_copy.h"

#include <algorithm>
#include <cstdlib>

#include "host/debugger.h"

namespace {

// A short copy may have holes wherever the host could not read; what is compared is the stretch
// from the start up to the first page that does not read whole, read again page by page.
uint32_t ReadablePrefix(uint8_t* buffer, uint64_t start, uint32_t delivered) {
  constexpr uint32_t kPage = 0x1000;
  uint32_t pos = 0;
  while (pos < delivered) {
    const uint64_t address = start + pos;
    const uint32_t want = std::min(kPage - static_cast<uint32_t>(address % kPage), delivered - pos);
    if (!HostDebugger().ReadWhole(buffer + pos, address, want)) break;
    pos += want;
  }
  return pos;
}

} // namespace

StretchCopy::~StretchCopy() { std::free(memory); }

bool CopyStretch(const ScanPlan& plan, StretchCopy* out) {
  out->memory = static_cast<uint8_t*>(std::calloc(plan.length ? plan.length : 1, 1));
  if (out->memory == nullptr) return false;
  out->wanted = plan.length;
  out->delivered = static_cast<uint32_t>(HostDebugger().ReadMemory(out->memory, plan.memoryStart, plan.length));
  // Only what the host really delivered is compared; the rest is said to be missing, never clean.
  out->compared = plan;
  if (out->Short()) {
    out->compared.length = ReadablePrefix(out->memory, plan.memoryStart, out->delivered);
    out->compared.fileLength = std::min(out->compared.fileLength, out->compared.length);
  }
  return true;
}
