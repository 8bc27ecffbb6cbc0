#include "core/pe/image_bytes.h"

#include <algorithm>
#include <cstring>

#include "core/base/code_width.h"
#include "core/pe/file_offset.h"

bool ImageBytes::Read16(uint32_t rva, uint16_t* out) const {
  uint8_t p[2];
  if (!Read(rva, p, sizeof p)) return false;
  *out = static_cast<uint16_t>(p[0] | (p[1] << 8));
  return true;
}

bool ImageBytes::Read32(uint32_t rva, uint32_t* out) const {
  uint8_t p[4];
  if (!Read(rva, p, sizeof p)) return false;
  *out = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
  return true;
}

namespace {

bool WrapsAddressSpace(uint32_t rva, uint64_t length) { return rva + length > 0x100000000ull; }

} // namespace

bool ReadImageText(const ImageBytes& image, uint32_t rva, char* out) {
  // A longer text is cut, but it must end: one that runs off the image is no text.
  uint32_t have = 0; // bytes looked at
  while (have < kMaxImageTextScan) {
    const uint32_t want = std::min(kMaxImageText - 1, kMaxImageTextScan - have);
    if (WrapsAddressSpace(rva, have)) return false;
    uint8_t chunk[kMaxImageText];
    uint32_t got = 0;
    if (image.Read(rva + have, chunk, want)) {
      got = want;
    } else {
      while (got < want && !WrapsAddressSpace(rva, uint64_t{have} + got + 1) &&
             image.Read(rva + have + got, chunk + got, 1))
        ++got;
    }
    for (uint32_t i = 0; i < got; ++i, ++have) {
      if (have < kMaxImageText - 1) out[have] = static_cast<char>(chunk[i]);
      if (chunk[i] != 0) continue;
      out[std::min(have, kMaxImageText - 1)] = '\0';
      return true;
    }
    if (got < want) return false;
  }
  return false;
}

bool WindowImageBytes::Read(uint32_t rva, uint8_t* out, uint32_t length) const {
  if (rva < rva_ || !bytes_.Contains(rva - rva_, length)) return false;
  std::memcpy(out, bytes_.data + (rva - rva_), length);
  return true;
}

FileImageBytes::FileImageBytes(ByteView file, const PeHeaders& headers)
    : file_(file), headers_(headers), ascending_(SectionsAscending(file, headers)) {}

bool FileImageBytes::Read(uint32_t rva, uint8_t* out, uint32_t length) const {
  uint32_t offset = 0;
  if (!ascending_ || !RvaToFileOffset(file_.data, file_.size, headers_, rva, length, &offset)) return false;
  std::memcpy(out, file_.data + offset, length);
  return true;
}

bool LoadedImageBytes::Read(uint32_t rva, uint8_t* out, uint32_t length) const {
  // 64-bit: neither sum may wrap.
  const uint64_t end = static_cast<uint64_t>(rva) + length;
  if (end > sizeOfImage_ || base_ + end > AddressSpaceTop()) return false;
  return memory_.Read(base_ + rva, out, length);
}
