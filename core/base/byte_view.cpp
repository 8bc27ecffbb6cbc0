/*
 * Assembles values from single bytes, so neither alignment nor the machine's byte order matters,
 * and finds where two buffers stop matching.
 */
#include "core/base/byte_view.h"

#include <cstring>

bool ByteView::Read8(uint32_t offset, uint8_t* out) const {
  if (!Contains(offset, 1)) return false;
  *out = data[offset];
  return true;
}

bool ByteView::Read16(uint32_t offset, uint16_t* out) const {
  if (!Contains(offset, 2)) return false;
  const uint8_t* p = data + offset;
  *out = static_cast<uint16_t>(p[0] | (p[1] << 8));
  return true;
}

bool ByteView::Read32(uint32_t offset, uint32_t* out) const {
  if (!Contains(offset, 4)) return false;
  const uint8_t* p = data + offset;
  *out = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
  return true;
}

bool ByteView::ReadWord(uint32_t offset, uint32_t size, uint64_t* out) const {
  uint32_t low = 0;
  uint32_t high = 0;
  // offset + 4 cannot wrap, since the first read proved it is at most the view's size.
  if (!Read32(offset, &low) || (size == 8 && !Read32(offset + 4, &high))) return false;
  *out = (uint64_t{high} << 32) | low;
  return true;
}

// pos must not exceed end, because end - pos is unsigned. From 0 with end 200 and a difference at
// 70, it returns 64.
uint32_t SkipEqualBlocks(const uint8_t* a, const uint8_t* b, uint32_t pos, uint32_t end) {
  constexpr uint32_t kBlock = 64;
  while (end - pos >= kBlock && std::memcmp(a + pos, b + pos, kBlock) == 0) pos += kBlock;
  return pos;
}
