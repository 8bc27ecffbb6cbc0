#include "page_write.h"

#include <algorithm>

namespace standin {

uint32_t WritePagewise(const uint8_t* bytes, uint32_t address, uint32_t size, const PageWriter& writePage) {
  const uint64_t end = std::min<uint64_t>(uint64_t{address} + size, uint64_t{1} << 32);
  uint32_t written = 0;
  for (uint64_t at = address; at < end;) {
    const uint64_t pageEnd = (at / kPageSize + 1) * kPageSize;
    const uint32_t stretch = static_cast<uint32_t>(std::min(pageEnd, end) - at);
    if (!writePage(static_cast<uint32_t>(at), bytes + (at - address), stretch)) break;
    written += stretch;
    at += stretch;
  }
  return written;
}

} // namespace standin
