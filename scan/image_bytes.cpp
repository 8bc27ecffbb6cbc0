/*
 * Reads bytes of a PE image by RVA from either of two sources, the file or the loaded module's
 * memory; the 16-bit and 32-bit reads rest on the source's own Read.
 */
#include "image_bytes.h"

#include <cstring>

#include "relocations.h"

// Low byte first: 34 12 gives 0x1234. A failed read leaves out untouched.
bool ImageBytes::Read16(uint32_t rva, uint16_t* out) const {
  uint8_t p[2];
  if (!Read(rva, p, sizeof p)) return false;
  *out = static_cast<uint16_t>(p[0] | (p[1] << 8));
  return true;
}

bool ImageBytes::Read32(uint32_t rva, uint32_t* out) const {
  uint8_t p[4];
  if (!Read(rva, p, sizeof p)) return false;
  *out = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  return true;
}

FileImageBytes::FileImageBytes(ByteView file, const PeHeaders& headers)
    : file_(file), headers_(headers), ascending_(SectionsAscending(file, headers)) {}

// Sections found out of ascending order at construction make each read fail.
bool FileImageBytes::Read(uint32_t rva, uint8_t* out, uint32_t length) const {
  uint32_t offset = 0;
  if (!ascending_ || !RvaToFileOffset(file_.data, file_.size, headers_, rva, length, &offset))
    return false;
  std::memcpy(out, file_.data + offset, length);
  return true;
}

bool LoadedImageBytes::Read(uint32_t rva, uint8_t* out, uint32_t length) const {
  // 64-bit: neither sum may wrap.
  const uint64_t end = static_cast<uint64_t>(rva) + length;
  // With base_ 0xFFFFF000, a read may end at RVA 0x1000 but not one byte later.
  if (end > sizeOfImage_ || base_ + end > 0x100000000ull) return false;
  return memory_.Read(base_ + rva, out, length);
}
