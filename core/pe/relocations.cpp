#include "core/pe/relocations.h"

#include "core/pe/file_offset.h"

namespace {

constexpr uint32_t kBlockHeaderSize = 8;

enum RelocationType : uint16_t {
  kAbsolute = 0, // padding
  kHigh = 1,
  kLow = 2,
  kHighLow = 3,
  kHighAdjust = 4, // the next entry holds the low half
  kDir64 = 10,
};

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void Put16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

uint32_t Get32(const uint8_t* p) { return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16); }

void Put32(uint8_t* p, uint32_t value) {
  Put16(p, static_cast<uint16_t>(value));
  Put16(p + 2, static_cast<uint16_t>(value >> 16));
}

uint64_t Get64(const uint8_t* p) { return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }

void Put64(uint8_t* p, uint64_t value) {
  Put32(p, static_cast<uint32_t>(value));
  Put32(p + 4, static_cast<uint32_t>(value >> 32));
}

class Relocator {
public:
  Relocator(uint8_t* file, uint32_t fileSize, const PeHeaders& headers, uint64_t delta)
      : file_(file), fileSize_(fileSize), headers_(headers), delta_(delta), delta32_(static_cast<uint32_t>(delta)) {}

  RelocationCount Run() {
    uint32_t directory = 0;
    const uint32_t size = headers_.relocSize;
    if (size == 0) return count_; // an empty directory lists nothing, whatever its RVA
    // The loader maps no image whose sections are out of order, and the look-up needs them in it.
    if (!SectionsAscending(ByteView{file_, fileSize_}, headers_) ||
        !RvaToFileOffset(file_, fileSize_, headers_, headers_.relocRva, size, &directory)) {
      count_.rejected = 1;
      return count_;
    }
    for (uint32_t at = 0; at < size;) {
      if (size - at < kBlockHeaderSize) {
        ++count_.rejected;
        break;
      }
      const uint32_t page = Get32(file_ + directory + at);
      const uint32_t blockSize = Get32(file_ + directory + at + 4);
      // A block that is too small or runs past the directory leaves no way to the next one.
      if (blockSize < kBlockHeaderSize || blockSize > size - at) {
        ++count_.rejected;
        break;
      }
      ApplyBlock(page, file_ + directory + at + kBlockHeaderSize, (blockSize - kBlockHeaderSize) / 2);
      at += blockSize;
    }
    return count_;
  }

private:
  void ApplyBlock(uint32_t page, const uint8_t* entries, uint32_t entryCount) {
    for (uint32_t i = 0; i < entryCount; ++i) {
      const uint16_t entry = Get16(entries + 2 * i);
      const uint16_t type = entry >> 12;
      // 64-bit: a page near the top plus the offset must not wrap to a low RVA.
      const uint64_t rva = static_cast<uint64_t>(page) + (entry & 0x0FFF);
      switch (type) {
      case kAbsolute: break;
      case kHighLow:
        if (uint8_t* p = Target(rva, 4)) Put32(p, Get32(p) + delta32_);
        break;
      case kDir64:
        // Only a PE32+ image has 64-bit fields; in a PE32 one the type is unknown.
        if (headers_.width != CodeWidth::Bits64) {
          ++count_.rejected;
          break;
        }
        if (uint8_t* p = Target(rva, 8)) Put64(p, Get64(p) + delta_);
        break;
      case kHigh:
        if (uint8_t* p = Target(rva, 2)) Put16(p, static_cast<uint16_t>(Get16(p) + (delta32_ >> 16)));
        break;
      case kLow:
        if (uint8_t* p = Target(rva, 2)) Put16(p, static_cast<uint16_t>(Get16(p) + delta32_));
        break;
      case kHighAdjust:
        if (i + 1 >= entryCount) {
          ++count_.rejected;
          break;
        }
        if (uint8_t* p = Target(rva, 2)) {
          const int16_t low = static_cast<int16_t>(Get16(entries + 2 * (i + 1)));
          uint32_t value = (static_cast<uint32_t>(Get16(p)) << 16) + static_cast<uint32_t>(int32_t{low});
          value += delta32_ + 0x8000;
          Put16(p, static_cast<uint16_t>(value >> 16));
        }
        ++i;
        break;
      default: ++count_.rejected; break;
      }
    }
  }

  // Where a field to relocate lies in the file image, counted as applied; null, counted as
  // rejected, when it is not wholly inside the image and the file.
  uint8_t* Target(uint64_t rva, uint32_t length) {
    uint32_t offset = 0;
    if (rva + length > headers_.sizeOfImage ||
        !RvaToFileOffset(file_, fileSize_, headers_, static_cast<uint32_t>(rva), length, &offset)) {
      ++count_.rejected;
      return nullptr;
    }
    ++count_.applied;
    return file_ + offset;
  }

  uint8_t* file_;
  uint32_t fileSize_;
  const PeHeaders& headers_;
  uint64_t delta_;
  uint32_t delta32_; // what a 32-bit field adds
  RelocationCount count_;
};

} // namespace

RelocationCount ApplyRelocations(uint8_t* file, uint32_t fileSize, const PeHeaders& headers, uint64_t delta) {
  return Relocator(file, fileSize, headers, delta).Run();
}
