// A bounded, read-only view of a byte buffer (a module's file image, a copy of debuggee memory).
// Every read of a value from untrusted bytes goes through it: a read that would leave the buffer
// fails instead. Values are little-endian, as in a PE image.
#pragma once

#include <cstdint>

struct ByteView {
  const uint8_t* data = nullptr;
  uint32_t size = 0;

  // True when [offset, offset + length) lies wholly inside the view. Written so it cannot wrap.
  bool Contains(uint32_t offset, uint32_t length) const { return length <= size && offset <= size - length; }

  // Each returns false, leaving *out untouched, when the value does not lie wholly inside.
  bool Read8(uint32_t offset, uint8_t* out) const;
  bool Read16(uint32_t offset, uint16_t* out) const;
  bool Read32(uint32_t offset, uint32_t* out) const;
  // A value of size bytes, 4 or 8: an address or a slot as wide as a PE32 or a PE32+ image has it.
  bool ReadWord(uint32_t offset, uint32_t size, uint64_t* out) const;
};

// The first position from pos (at most end) where a[] and b[] may differ: equal bytes are passed
// over a block at a time, since a clean module is almost all equal bytes.
uint32_t SkipEqualBlocks(const uint8_t* a, const uint8_t* b, uint32_t pos, uint32_t end);
