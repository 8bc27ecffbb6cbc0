#include "page_read.h"

#include <algorithm>
#include <cstring>

namespace standin {

uint32_t ReadPagewise(uint8_t* buffer, uint32_t address, uint32_t size, const PageReader& readPage) {
  const uint64_t end = std::min<uint64_t>(uint64_t{address} + size, uint64_t{1} << 32);
  uint8_t page[kPageSize]; // a failed read must not leave half-written bytes behind
  uint32_t read = 0;
  for (uint64_t at = address; at < end;) {
    const uint64_t pageEnd = (at / kPageSize + 1) * kPageSize;
    const uint32_t stretch = static_cast<uint32_t>(std::min(pageEnd, end) - at);
    if (readPage(static_cast<uint32_t>(at), page, stretch)) {
      std::memcpy(buffer + (at - address), page, stretch);
      read += stretch;
    }
    at += stretch;
  }
  return read;
}

} // namespace standin
