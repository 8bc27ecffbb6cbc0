#include "core/pe/module_identity.h"

#include <cstring>

#include "core/base/address_text.h"
#include "core/base/line_text.h"

namespace {

// The loader maps no image of more sections.
constexpr uint32_t kMaxSections = 96;

bool SameLayout(ByteView memory, const PeHeaders& inMemory, ByteView file, const PeHeaders& inFile) {
  if (inMemory.sectionCount != inFile.sectionCount) return false;
  for (uint32_t i = 0; i < inFile.sectionCount && i < kMaxSections; ++i) {
    SectionHeader a;
    SectionHeader b;
    if (!ReadSectionHeader(memory, inMemory, i, &a) || !ReadSectionHeader(file, inFile, i, &b)) return false;
    if (a.virtualAddress != b.virtualAddress || a.virtualSize != b.virtualSize ||
        std::memcmp(a.name, b.name, sizeof a.name) != 0)
      return false;
  }
  return true;
}

// The first section of the file that starts beyond the image as its headers size it; false when
// none does. One that starts inside and runs past the end is mapped, and compared, only up to it.
bool SectionBeyondImage(ByteView file, const PeHeaders& headers, SectionHeader* out) {
  const uint32_t image = PageRoundUp(headers.sizeOfImage);
  for (uint32_t i = 0; i < headers.sectionCount && i < kMaxSections; ++i) {
    SectionHeader section;
    if (ReadSectionHeader(file, headers, i, &section) && section.virtualAddress >= image) {
      *out = section;
      return true;
    }
  }
  return false;
}

// Where a field lies from the PE signature in a PE32 and in a PE32+ image, its width and its
// names.
struct ImageFieldPlace {
  ImageField field;
  uint32_t pe32Offset;
  uint32_t pe32PlusOffset; // kAbsent where PE32+ has no such field
  uint32_t width;
  const char* name;
  const char* word;
};

constexpr uint32_t kOptional = 24; // the optional header, from the PE signature
constexpr uint32_t kAbsent = 0xFFFFFFFF;

// Both layouts agree up to BaseOfCode and from SectionAlignment to the checksum; PE32+ has its
// ImageBase where PE32 has BaseOfData.
const ImageFieldPlace kImageFields[] = {
    {kFieldTimeStamp, 8, 8, 4, "time stamp", "time_stamp"},
    {kFieldChecksum, kOptional + 64, kOptional + 64, 4, "checksum", "checksum"},
    {kFieldEntryPoint, kOptional + 16, kOptional + 16, 4, "entry point", "entry_point"},
    {kFieldSizeOfImage, kOptional + 56, kOptional + 56, 4, "SizeOfImage", "size_of_image"},
    {kFieldSizeOfHeaders, kOptional + 60, kOptional + 60, 4, "SizeOfHeaders", "size_of_headers"},
    {kFieldSizeOfCode, kOptional + 4, kOptional + 4, 4, "SizeOfCode", "size_of_code"},
    {kFieldSizeOfInitializedData, kOptional + 8, kOptional + 8, 4, "SizeOfInitializedData", "size_of_initialized_data"},
    {kFieldSizeOfUninitializedData, kOptional + 12, kOptional + 12, 4, "SizeOfUninitializedData",
     "size_of_uninitialized_data"},
    {kFieldBaseOfCode, kOptional + 20, kOptional + 20, 4, "BaseOfCode", "base_of_code"},
    {kFieldBaseOfData, kOptional + 24, kAbsent, 4, "BaseOfData", "base_of_data"},
    {kFieldSectionAlignment, kOptional + 32, kOptional + 32, 4, "SectionAlignment", "section_alignment"},
    {kFieldFileAlignment, kOptional + 36, kOptional + 36, 4, "FileAlignment", "file_alignment"},
    {kFieldSectionTable, 0, 0, 0, "section table", "section_table"},
};

// The field's value; 0 when it lies outside bytes or the layout has no such field (read as the
// same in both).
uint32_t FieldValue(ByteView bytes, const PeHeaders& headers, const ImageFieldPlace& place) {
  const uint32_t offset = headers.width == CodeWidth::Bits64 ? place.pe32PlusOffset : place.pe32Offset;
  uint32_t value = 0;
  if (offset != kAbsent) bytes.Read32(headers.peOffset + offset, &value);
  return value;
}

bool SameSectionTable(ByteView memory, const PeHeaders& inMemory, ByteView file, const PeHeaders& inFile) {
  if (!SameLayout(memory, inMemory, file, inFile)) return false;
  for (uint32_t i = 0; i < inFile.sectionCount && i < kMaxSections; ++i) {
    SectionHeader a;
    SectionHeader b;
    ReadSectionHeader(memory, inMemory, i, &a);
    ReadSectionHeader(file, inFile, i, &b);
    if (a.rawSize != b.rawSize || a.rawPointer != b.rawPointer) return false;
  }
  return true;
}

uint32_t ImageFieldsDiffering(ByteView memory, const PeHeaders& loaded, ByteView file, const PeHeaders& headers) {
  uint32_t fields = 0;
  for (const ImageFieldPlace& place : kImageFields) {
    const bool differs = place.field == kFieldSectionTable
                             ? !SameSectionTable(memory, loaded, file, headers)
                             : FieldValue(memory, loaded, place) != FieldValue(file, headers, place);
    if (differs) fields |= place.field;
  }
  return fields;
}

IdentityCheck Fail(IdentityStatus status) {
  IdentityCheck check;
  check.status = status;
  return check;
}

} // namespace

void FormatImageFields(char* out, size_t capacity, uint32_t fields, FieldNaming naming) {
  if (capacity == 0) return;
  out[0] = '\0';
  size_t length = 0;
  for (const ImageFieldPlace& place : kImageFields) {
    if ((fields & place.field) == 0) continue;
    const char* separator = length == 0 ? "" : naming == FieldNaming::Line ? ", " : ",";
    const char* name = naming == FieldNaming::Line ? place.name : place.word;
    length += FormatCut(out + length, capacity - length, "%s%s", separator, name);
    if (length + 1 >= capacity) return;
  }
}

uint32_t PageRoundUp(uint32_t size) { return size > 0xFFFFF000u ? 0xFFFFF000u : (size + 0xFFFu) & ~0xFFFu; }

bool MappedAsListed(const ModuleViews& views) {
  return views.image && views.allocationBase == views.base && views.extent == PageRoundUp(views.listedSize);
}

IdentityCheck CheckModuleViews(const ModuleViews& views, ByteView file, const PeHeaders& headers) {
  IdentityCheck check;
  if (views.hostRecord && views.hostBase != views.base) {
    check = Fail(IdentityStatus::HostRecordOfAnother);
    FormatCut(check.reason, sizeof check.reason, "the debugger's record is of the module at %s (0x%X bytes)",
              AddressText::Padded(views.hostBase).text, views.hostSize);
    return check;
  }
  if (!views.queried || !views.image || views.allocationBase != views.base) {
    check = Fail(IdentityStatus::NotMapped);
    if (views.queried && views.image)
      FormatCut(check.reason, sizeof check.reason, "no image is mapped at the base: it lies inside the image at %s",
                AddressText::Padded(views.allocationBase).text);
    else
      FormatCut(check.reason, sizeof check.reason, "no image is mapped at the base");
    return check;
  }
  if (views.hostRecord && PageRoundUp(views.hostSize) != PageRoundUp(views.listedSize)) {
    check = Fail(IdentityStatus::HostSizeDiffers);
    FormatCut(check.reason, sizeof check.reason, "the debugger's record gives 0x%X bytes, the module list 0x%X",
              views.hostSize, views.listedSize);
    return check;
  }
  if (PageRoundUp(views.listedSize) != views.extent) {
    check = Fail(IdentityStatus::ListedSizeDiffers);
    FormatCut(check.reason, sizeof check.reason, "the module list gives 0x%X bytes, 0x%X bytes mapped",
              views.listedSize, views.extent);
    return check;
  }
  if (PageRoundUp(headers.sizeOfImage) != views.extent) {
    check = Fail(IdentityStatus::FileNotTheImage);
    FormatCut(check.reason, sizeof check.reason,
              "the file is not the loaded image: 0x%X bytes mapped, SizeOfImage 0x%X in the file", views.extent,
              headers.sizeOfImage);
    return check;
  }
  SectionHeader section;
  if (SectionBeyondImage(file, headers, &section)) {
    check = Fail(IdentityStatus::FileNotTheImage);
    char name[sizeof section.name];
    CopySectionName(name, sizeof name, section.name);
    FormatCut(check.reason, sizeof check.reason,
              "the file is not the loaded image: its section %s starts at 0x%X, beyond SizeOfImage 0x%X", name,
              section.virtualAddress, headers.sizeOfImage);
  }
  return check;
}

HeaderDifferences CompareLoadedHeaders(ByteView memory, ByteView file, const PeHeaders& headers) {
  HeaderDifferences differences;
  PeHeaders loaded;
  if (ReadPeHeadersAs(memory, headers.width, &loaded) != PeStatus::Ok) {
    differences.erased = true;
    return differences;
  }
  differences.memoryStamp = loaded.timeDateStamp;
  if (loaded.timeDateStamp != headers.timeDateStamp && !SameLayout(memory, loaded, file, headers)) {
    differences.otherBuild = true;
    return differences;
  }
  differences.imageFields = ImageFieldsDiffering(memory, loaded, file, headers);
  if (loaded.entryPoint != headers.entryPoint) {
    differences.entryPoint = true;
    differences.entryOffset = loaded.peOffset + 24 + 16;
    differences.memoryEntry = loaded.entryPoint;
    differences.fileEntry = headers.entryPoint;
  }
  for (uint32_t i = 0; i < headers.sectionCount && i < loaded.sectionCount && i < kMaxSections; ++i) {
    SectionHeader inMemory;
    SectionHeader inFile;
    if (!ReadSectionHeader(memory, loaded, i, &inMemory) || !ReadSectionHeader(file, headers, i, &inFile) ||
        inMemory.characteristics == inFile.characteristics)
      continue;
    if (differences.flagCount == kMaxFlagChanges) {
      ++differences.flagsLeftOut;
      continue;
    }
    SectionFlagChange& change = differences.flags[differences.flagCount++];
    std::memcpy(change.name, inFile.name, sizeof change.name);
    change.offset = loaded.sectionTableOffset + kSectionHeaderSize * i + 36;
    change.memory = inMemory.characteristics;
    change.file = inFile.characteristics;
  }
  return differences;
}
