#include "core/memory/memory_content.h"

#include "core/memory/memory_region.h"
#include "core/pe/pe_headers.h"
#include "core/tables/export_table.h"

namespace {

constexpr uint32_t kMaxSectionSize = 0x10000000;
constexpr uint32_t kSectionRvaAlignment = 0x200;
constexpr uint32_t kCodeOrData = 0xE0; // contains code, initialised or uninitialised data
constexpr uint32_t kCode = 0x20;
constexpr uint32_t kExecutable = 0x20000000;

bool Printable(uint8_t c) { return c >= 0x20 && c < 0x7F; }

// Printable characters from the first on, then zeros to the eighth byte.
bool SectionName(const uint8_t* name) {
  if (!Printable(name[0]) || name[0] == ' ') return false;
  uint32_t i = 1;
  while (i < 8 && Printable(name[i])) ++i;
  for (; i < 8; ++i)
    if (name[i] != 0) return false;
  return true;
}

// Whether the 40 bytes at offset look like a section header whose RVA lies above previousRva.
bool SectionLike(ByteView page, uint32_t offset, uint32_t previousRva, uint32_t* rva, bool* code) {
  uint32_t virtualSize = 0;
  uint32_t characteristics = 0;
  if (!page.Contains(offset, kSectionHeaderSize) || !SectionName(page.data + offset) ||
      !page.Read32(offset + 8, &virtualSize) || !page.Read32(offset + 12, rva) ||
      !page.Read32(offset + 36, &characteristics))
    return false;
  if (*rva == 0 || *rva <= previousRva || *rva % kSectionRvaAlignment != 0 || virtualSize >= kMaxSectionSize ||
      (characteristics & kCodeOrData) == 0)
    return false;
  *code = (characteristics & (kCode | kExecutable)) != 0;
  return true;
}

// The entries of a section table that starts at offset, or 0 when none does.
uint32_t SectionTableAt(ByteView page, uint32_t offset) {
  uint32_t count = 0;
  uint32_t rva = 0;
  bool anyCode = false;
  for (bool code = false;
       count < kMaxLeftSections && SectionLike(page, offset + count * kSectionHeaderSize, rva, &rva, &code); ++count)
    anyCode |= code;
  return count >= 2 && anyCode ? count : 0;
}

// The name in the image's export directory; "" when there is none or it cannot be read.
void ReadExportName(const PeHeaders& headers, uint32_t imageBase, DebuggeeMemory& memory, char* out) {
  constexpr uint32_t kNameField = 12;
  out[0] = '\0';
  const DataDirectory directory = headers.directories[kExportDirectory];
  if (directory.rva == 0 || directory.rva > 0xFFFFFFFFu - kNameField) return;
  const LoadedImageBytes image(imageBase, headers.sizeOfImage, memory);
  uint32_t nameRva = 0;
  if (!image.Read32(directory.rva + kNameField, &nameRva) || !ReadImageText(image, nameRva, out)) out[0] = '\0';
}

} // namespace

uint32_t CountLeftSections(ByteView page) {
  for (uint32_t offset = 0; page.Contains(offset, 2 * kSectionHeaderSize); offset += 4)
    if (const uint32_t count = SectionTableAt(page, offset)) return count;
  return 0;
}

bool AllZero(ByteView page) {
  for (uint32_t i = 0; i < page.size; ++i)
    if (page.data[i] != 0) return false;
  return true;
}

void ReadPlaceContents(const MemoryPlace& place, DebuggeeMemory& memory, WalkHost& host, PlaceContents* out) {
  *out = PlaceContents{};
  if (place.type == kMemImage) {
    out->content = MemoryContent::MappedImage;
    return;
  }
  uint8_t page[kMemoryPageSize];
  const bool read = place.headerReadable && uint64_t{place.allocationBase} + sizeof page <= 0x100000000ull &&
                    memory.Read(place.allocationBase, page, sizeof page);
  if (read) {
    const ByteView view{page, sizeof page};
    PeHeaders headers;
    if (ReadPeHeaders(view, &headers) == PeStatus::Ok) {
      out->content = MemoryContent::PeImage;
      out->imageBase = place.allocationBase;
      ReadExportName(headers, place.allocationBase, memory, out->name);
      out->hasEntry = headers.entryPoint != 0;
      out->entryPoint = place.allocationBase + headers.entryPoint;
      out->sections = headers.sectionCount;
      return;
    }
    const uint32_t left = CountLeftSections(view);
    const bool zeroHeaders = AllZero(view) && place.executable &&
                             place.codeStart - place.allocationBase >= kMemoryPageSize;
    if (left > 0 || zeroHeaders) {
      out->content = MemoryContent::HeadersErased;
      out->imageBase = place.allocationBase;
      out->sections = left;
      return;
    }
  }
  out->content = MemoryContent::Code;
  if (!place.codeReadable) return;
  uint8_t bytes[16];
  host.Disassemble(place.codeStart, bytes, &out->instruction);
  out->instruction.TerminateFields();
  out->hasInstruction = true;
}

MemoryFinding PlaceFinding(const MemoryPlace& place, const PlaceContents& contents, const char* path, uint32_t hooks) {
  MemoryFinding finding;
  finding.hasPlace = true;
  finding.address = place.base;
  finding.size = place.size;
  finding.type = place.type;
  finding.protect = place.protect;
  finding.allocationProtect = place.allocationProtect;
  finding.executable = place.executable;
  finding.content = contents.content;
  finding.imageBase = contents.imageBase;
  finding.name = contents.name;
  finding.hasEntry = contents.hasEntry;
  finding.entryPoint = contents.entryPoint;
  finding.sections = contents.sections;
  finding.path = path;
  finding.instruction = contents.hasInstruction ? &contents.instruction : nullptr;
  finding.hooks = hooks;
  return finding;
}
