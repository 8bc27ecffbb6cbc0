#include "core/memory/memory_content.h"

#include <algorithm>

#include "core/base/code_width.h"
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
void ReadExportName(const PeHeaders& headers, uint64_t imageBase, DebuggeeMemory& memory, char* out) {
  constexpr uint32_t kNameField = 12;
  out[0] = '\0';
  const DataDirectory directory = headers.directories[kExportDirectory];
  if (directory.rva == 0 || directory.rva > 0xFFFFFFFFu - kNameField) return;
  const LoadedImageBytes image(imageBase, headers.sizeOfImage, memory);
  uint32_t nameRva = 0;
  if (!image.Read32(directory.rva + kNameField, &nameRva) || !ReadImageText(image, nameRva, out)) out[0] = '\0';
}

uint64_t PlaceEnd(const MemoryPlace& place) {
  const uint64_t last = AddressSpaceTop() - 1;
  return place.size > last - std::min(place.base, last) ? last : place.base + place.size;
}

// The place's code starts with the two zeros an instruction of zeros is; read from the
// allocation's first page when that was read (header, else empty) and holds them.
bool OpensWithZeros(const MemoryPlace& place, ByteView header, DebuggeeMemory& memory) {
  uint8_t first[2] = {1, 1};
  const uint64_t offset = place.codeStart - place.allocationBase;
  if (offset < header.size && header.Contains(static_cast<uint32_t>(offset), sizeof first)) {
    header.Read8(static_cast<uint32_t>(offset), &first[0]);
    header.Read8(static_cast<uint32_t>(offset) + 1, &first[1]);
  } else if (PlaceEnd(place) - place.codeStart < sizeof first || !memory.Read(place.codeStart, first, sizeof first)) {
    return false;
  }
  return first[0] == 0 && first[1] == 0;
}

// PE signatures at the page's start: a PE image, told from its headers when they are of the
// debuggee's width (PE32 or PE32+), else from its file header (machine, sections) and its entry
// point, which lies at the same place in every optional header.
bool ReadImage(const MemoryPlace& place, ByteView page, DebuggeeMemory& memory, PlaceContents* out) {
  constexpr uint32_t kMachineField = 4;
  constexpr uint32_t kSectionsField = 6;
  constexpr uint32_t kEntryField = 24 + 16;
  uint16_t mz = 0;
  uint32_t peOffset = 0;
  uint32_t signature = 0;
  if (!page.Read16(0, &mz) || mz != 0x5A4D || !page.Read32(0x3C, &peOffset) || !page.Read32(peOffset, &signature) ||
      signature != 0x4550)
    return false;
  out->content = MemoryContent::PeImage;
  out->imageBase = place.allocationBase;
  page.Read16(peOffset + kMachineField, &out->machine);
  PeHeaders headers;
  if (ReadPeHeaders(page, &headers) == PeStatus::Ok) {
    ReadExportName(headers, place.allocationBase, memory, out->name);
    out->hasEntry = headers.entryPoint != 0;
    out->entryPoint = place.allocationBase + headers.entryPoint;
    out->sections = headers.sectionCount;
    return true;
  }
  uint16_t sections = 0;
  uint32_t entry = 0;
  if (page.Read16(peOffset + kSectionsField, &sections)) out->sections = sections;
  if (page.Read32(peOffset + kEntryField, &entry) && entry != 0) {
    out->hasEntry = true;
    out->entryPoint = place.allocationBase + entry;
  }
  return true;
}

// No signatures, but a section table left, or a first page of zeros with code behind it.
bool ReadErasedImage(const MemoryPlace& place, ByteView page, DebuggeeMemory& memory, PlaceContents* out) {
  const uint32_t left = CountLeftSections(page);
  const uint64_t behind = place.allocationBase + kMemoryPageSize; // the page is known zeros
  uint64_t code = 0;
  const bool zeroHeaders = place.executable && AllZero(page) &&
                           (place.codeStart - place.allocationBase >= kMemoryPageSize ||
                            (behind < PlaceEnd(place) && FindFirstNonZero(memory, behind, PlaceEnd(place), &code)));
  if (left == 0 && !zeroHeaders) return false;
  out->content = MemoryContent::HeadersErased;
  out->imageBase = place.allocationBase;
  out->sections = left;
  return true;
}

} // namespace

uint32_t CountLeftSections(ByteView page) {
  for (uint32_t offset = 0; page.Contains(offset, 2 * kSectionHeaderSize); offset += 4)
    if (const uint32_t count = SectionTableAt(page, offset)) return count;
  return 0;
}

bool FindFirstNonZero(DebuggeeMemory& memory, uint64_t from, uint64_t end, uint64_t* at) {
  uint8_t page[kMemoryPageSize];
  for (uint32_t read = 0; read < kMaxZerosRead && from < end;) {
    const uint32_t size = static_cast<uint32_t>(
        std::min<uint64_t>({kMemoryPageSize - from % kMemoryPageSize, end - from, kMaxZerosRead - read}));
    if (!memory.Read(from, page, size)) return false;
    for (uint32_t i = 0; i < size; ++i)
      if (page[i] != 0) {
        *at = from + i;
        return true;
      }
    from += size;
    read += size;
  }
  return false;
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
  const bool read = place.headerReadable && place.allocationBase + sizeof page <= AddressSpaceTop() &&
                    memory.Read(place.allocationBase, page, sizeof page);
  const ByteView header{page, read ? kMemoryPageSize : 0};
  if (read && (ReadImage(place, header, memory, out) || ReadErasedImage(place, header, memory, out))) return;
  out->content = MemoryContent::Code;
  if (!place.codeReadable) return;
  uint8_t bytes[16];
  uint64_t at = place.codeStart;
  if (OpensWithZeros(place, header, memory) && FindFirstNonZero(memory, place.codeStart, PlaceEnd(place), &at))
    out->instructionAt = at;
  host.Disassemble(at, bytes, &out->instruction);
  out->instruction.TerminateFields();
  out->hasInstruction = true;
}

bool IsWow64LayerView(const MemoryPlace& place, const PlaceContents& contents, bool layerFile) {
  constexpr uint32_t kWritable = 0xCC; // PAGE_READWRITE, _WRITECOPY, _EXECUTE_READWRITE, _EXECUTE_WRITECOPY
  constexpr uint16_t kAmd64 = 0x8664;
  constexpr uint16_t kArm64 = 0xAA64;
  return layerFile && place.type == kMemMapped && (place.protect & kWritable) == 0 &&
         (place.allocationProtect & kWritable) == 0 && contents.content == MemoryContent::PeImage &&
         (contents.machine == kAmd64 || contents.machine == kArm64);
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
  finding.instructionAt = contents.instructionAt;
  finding.hooks = hooks;
  return finding;
}
