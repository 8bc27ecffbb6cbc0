#include "core/pe/file_offset.h"

namespace {

// [start, start + length) lies wholly inside [begin, begin + size); written so nothing wraps.
bool Inside(uint32_t start, uint32_t length, uint32_t begin, uint32_t size) {
  return start >= begin && length <= size && start - begin <= size - length;
}

} // namespace

bool SectionsAscending(ByteView file, const PeHeaders& headers) {
  uint32_t previous = 0;
  for (uint32_t k = 0; k < headers.sectionCount; ++k) {
    SectionHeader section;
    if (!ReadSectionHeader(file, headers, k, &section) || section.virtualAddress < previous) return false;
    previous = section.virtualAddress;
  }
  return true;
}

bool RvaToFileOffset(const uint8_t* file, uint32_t fileSize, const PeHeaders& headers, uint32_t rva, uint32_t length,
                     uint32_t* offset) {
  return RvaToFileOffsetIn(ByteView{file, fileSize}, fileSize, headers, rva, length, offset);
}

bool RvaToFileOffsetIn(ByteView headerBytes, uint32_t fileSize, const PeHeaders& headers, uint32_t rva, uint32_t length,
                       uint32_t* offset) {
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
