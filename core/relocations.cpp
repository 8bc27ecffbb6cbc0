#include "relocations.h"

namespace {

constexpr uint32_t kBlockHeaderSize = 8;

enum RelocationType : uint16_t {
  kAbsolute = 0, // padding
  kHigh = 1,
  kLow = 2,
  kHighLow = 3,
  kHighAdjust = 4, // the next entry holds the low half
};

uint16_t Get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void Put16(uint8_t *p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

uint32_t Get32(const uint8_t *p) { return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16); }

void Put32(uint8_t *p, uint32_t value) {
  Put16(p, static_cast<uint16_t>(value));
  Put16(p + 2, static_cast<uint16_t>(value >> 16));
}

// [start, start + length) lies wholly inside [begin, begin + size); written so nothing wraps.
bool Inside(uint32_t start, uint32_t length, uint32_t begin, uint32_t size) {
  return start >= begin && length <= size && start - begin <= size - length;
}

class Relocator {
public:
  Relocator(uint8_t *file, uint32_t fileSize, const PeHeaders &headers, uint32_t delta)
      : file_(file), fileSize_(fileSize), headers_(headers), delta_(delta) {}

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
  void ApplyBlock(uint32_t page, const uint8_t *entries, uint32_t entryCount) {
    for (uint32_t i = 0; i < entryCount; ++i) {
      const uint16_t entry = Get16(entries + 2 * i);
      const uint16_t type = entry >> 12;
      // 64-bit: a page near the top plus the offset must not wrap to a low RVA.
      const uint64_t rva = static_cast<uint64_t>(page) + (entry & 0x0FFF);
      switch (type) {
      case kAbsolute:
        break;
      case kHighLow:
        if (uint8_t *p = Target(rva, 4)) Put32(p, Get32(p) + delta_);
        break;
      case kHigh:
        if (uint8_t *p = Target(rva, 2)) Put16(p, static_cast<uint16_t>(Get16(p) + (delta_ >> 16)));
        break;
      case kLow:
        if (uint8_t *p = Target(rva, 2)) Put16(p, static_cast<uint16_t>(Get16(p) + delta_));
        break;
      case kHighAdjust:
        if (i + 1 >= entryCount) {
          ++count_.rejected;
          break;
        }
        if (uint8_t *p = Target(rva, 2)) {
          const int16_t low = static_cast<int16_t>(Get16(entries + 2 * (i + 1)));
          uint32_t value = (static_cast<uint32_t>(Get16(p)) << 16) + static_cast<uint32_t>(int32_t{low});
          value += delta_ + 0x8000;
          Put16(p, static_cast<uint16_t>(value >> 16));
        }
        ++i;
        break;
      default:
        ++count_.rejected;
        break;
      }
    }
  }

  // Where a field to relocate lies in the file image, counted as applied; null, counted as
  // rejected, when it is not wholly inside the image and the file.
  uint8_t *Target(uint64_t rva, uint32_t length) {
    uint32_t offset = 0;
    if (rva + length > headers_.sizeOfImage ||
        !RvaToFileOffset(file_, fileSize_, headers_, static_cast<uint32_t>(rva), length, &offset)) {
      ++count_.rejected;
      return nullptr;
    }
    ++count_.applied;
    return file_ + offset;
  }

  uint8_t *file_;
  uint32_t fileSize_;
  const PeHeaders &headers_;
  uint32_t delta_;
  RelocationCount count_;
};

} // namespace

bool SectionsAscending(ByteView file, const PeHeaders &headers) {
  uint32_t previous = 0;
  for (uint32_t k = 0; k < headers.sectionCount; ++k) {
    SectionHeader section;
    if (!ReadSectionHeader(file, headers, k, &section) || section.virtualAddress < previous) return false;
    previous = section.virtualAddress;
  }
  return true;
}

bool RvaToFileOffset(const uint8_t *file, uint32_t fileSize, const PeHeaders &headers, uint32_t rva,
                     uint32_t length, uint32_t *offset) {
  return RvaToFileOffsetIn(ByteView{file, fileSize}, fileSize, headers, rva, length, offset);
}

bool RvaToFileOffsetIn(ByteView headerBytes, uint32_t fileSize, const PeHeaders &headers, uint32_t rva,
                       uint32_t length, uint32_t *offset) {
  const ByteView file{nullptr, fileSize}; // for its bounds only
  if (Inside(rva, length, 0, headers.sizeOfHeaders) && file.Contains(rva, length)) {
    *offset = rva;
    return true;
  }
  // Halving: a table may hold 65535 sections, and this runs once per relocation.
  uint32_t below = 0; // sections [0, below) start at or below rva
  for (uint32_t high = headers.sectionCount; below < high;) {
    const uint32_t middle = below + (high - below) / 2;
    SectionHeader section;
    if (!ReadSectionHeader(headerBytes, headers, middle, &section)) return false;
    if (section.virtualAddress <= rva)
      below = middle + 1;
    else
      high = middle;
  }
  SectionHeader section;
  if (below == 0 || !ReadSectionHeader(headerBytes, headers, below - 1, &section)) return false;
  if (!Inside(rva, length, section.virtualAddress, section.rawSize)) return false;
  const uint32_t start = section.rawPointer + (rva - section.virtualAddress);
  if (start < section.rawPointer || !file.Contains(start, length)) return false;
  *offset = start;
  return true;
}

RelocationCount ApplyRelocations(uint8_t *file, uint32_t fileSize, const PeHeaders &headers, uint32_t delta) {
  return Relocator(file, fileSize, headers, delta).Run();
}
