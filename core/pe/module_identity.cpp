#include "core/pe/module_identity.h"

#include <cstring>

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

IdentityCheck Fail(IdentityStatus status) {
  IdentityCheck check;
  check.status = status;
  return check;
}

} // namespace

uint32_t PageRoundUp(uint32_t size) { return size > 0xFFFFF000u ? 0xFFFFF000u : (size + 0xFFFu) & ~0xFFFu; }

bool MappedAsListed(const ModuleViews& views) {
  return views.image && views.allocationBase == views.base && views.extent == PageRoundUp(views.listedSize);
}

IdentityCheck CheckModuleViews(const ModuleViews& views, ByteView file, const PeHeaders& headers) {
  IdentityCheck check;
  if (views.hostRecord && views.hostBase != views.base) {
    check = Fail(IdentityStatus::HostRecordOfAnother);
    FormatCut(check.reason, sizeof check.reason, "the debugger's record is of the module at 0x%08X (0x%X bytes)",
              views.hostBase, views.hostSize);
    return check;
  }
  if (!views.queried || !views.image || views.allocationBase != views.base) {
    check = Fail(IdentityStatus::NotMapped);
    if (views.queried && views.image)
      FormatCut(check.reason, sizeof check.reason, "no image is mapped at the base: it lies inside the image at 0x%08X",
                views.allocationBase);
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
  if (ReadPeHeaders(memory, &loaded) != PeStatus::Ok) {
    differences.erased = true;
    return differences;
  }
  differences.memoryStamp = loaded.timeDateStamp;
  if (loaded.timeDateStamp != headers.timeDateStamp && !SameLayout(memory, loaded, file, headers)) {
    differences.otherBuild = true;
    return differences;
  }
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
