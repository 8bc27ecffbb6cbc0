#include "core/tables/code_name.h"

#include <algorithm>

#include "core/base/line_text.h"

bool FindSectionSpan(ByteView image, const PeHeaders& headers, uint32_t rva, SectionSpan* out) {
  for (uint32_t k = 0; k < headers.sectionCount; ++k) {
    SectionHeader section;
    if (!ReadSectionHeader(image, headers, k, &section)) return false;
    const uint32_t size = section.virtualSize != 0 ? section.virtualSize : section.rawSize;
    // 64-bit: a section near the top must not wrap to low RVAs; its end is cut to 0xFFFFFFFF.
    const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{section.virtualAddress} + size, UINT32_MAX));
    if (rva < section.virtualAddress || rva >= end) continue;
    out->start = section.virtualAddress;
    out->end = end;
    return true;
  }
  return false;
}

const ExportEntry* FormatCodeName(char* out, size_t capacity, const char* module, const ExportTable& table,
                                  uint32_t rva, SectionSpan section) {
  if (capacity == 0) return nullptr;
  const ExportEntry* entry = NearestCodeExport(table, rva, section.start, section.end);
  if (entry == nullptr) {
    FormatCut(out, capacity, "%s+0x%X", module, rva);
    return nullptr;
  }
  const uint32_t offset = rva - entry->rva;
  if (entry->name != nullptr && offset == 0)
    FormatCut(out, capacity, "%s!%s", module, entry->name);
  else if (entry->name != nullptr)
    FormatCut(out, capacity, "%s!%s+0x%X", module, entry->name, offset);
  else if (offset == 0)
    FormatCut(out, capacity, "%s!#%u", module, entry->ordinal);
  else
    FormatCut(out, capacity, "%s!#%u+0x%X", module, entry->ordinal, offset);
  return entry;
}
