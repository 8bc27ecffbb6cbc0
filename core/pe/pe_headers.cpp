#include "core/pe/pe_headers.h"

namespace {

constexpr uint16_t kMzSignature = 0x5A4D;     // "MZ"
constexpr uint32_t kPeSignature = 0x00004550; // "PE\0\0"
constexpr uint32_t kLfanewOffset = 0x3C;

// Offsets from h, the PE signature.
constexpr uint32_t kSectionCountOffset = 6;
constexpr uint32_t kTimeDateStampOffset = 8;
constexpr uint32_t kOptionalHeaderSizeOffset = 20;
constexpr uint32_t kOptionalHeaderOffset = 24;

// Offsets within either optional header.
constexpr uint32_t kMagicOffset = 0;
constexpr uint32_t kEntryPointOffset = 16;
constexpr uint32_t kSizeOfImageOffset = 56;
constexpr uint32_t kSizeOfHeadersOffset = 60;
constexpr uint32_t kDirectorySize = 8;

// What moves between the two optional headers: PE32+ has no BaseOfData, an 8-byte ImageBase and
// 8-byte stack and heap sizes.
struct OptionalLayout {
  uint16_t magic;
  PeStatus otherMagic; // the status of a file of the other layout
  uint32_t imageBaseOffset;
  uint32_t imageBaseSize;
  uint32_t directoryCountOffset;
  uint32_t directoriesOffset; // the fixed part ends here
};

constexpr OptionalLayout kPe32Layout = {0x10B, PeStatus::NotPe32, 28, 4, 92, 96};
constexpr OptionalLayout kPe32PlusLayout = {0x20B, PeStatus::NotPe32Plus, 24, 8, 108, 112};

} // namespace

const char* PeStatusText(PeStatus status) {
  switch (status) {
  case PeStatus::Ok: return "ok";
  case PeStatus::NotMz: return "no MZ signature";
  case PeStatus::HeaderOutsideFile: return "PE header outside the file";
  case PeStatus::NoPeSignature: return "no PE signature";
  case PeStatus::NotPe32: return "not a PE32 image";
  case PeStatus::NotPe32Plus: return "not a PE32+ image";
  case PeStatus::NoSection: return "no section";
  case PeStatus::SectionTableOutsideFile: return "section table outside the file";
  }
  return "unknown PE status";
}

PeStatus ReadPeHeadersAs(ByteView file, CodeWidth width, PeHeaders* out) {
  const OptionalLayout& layout = width == CodeWidth::Bits64 ? kPe32PlusLayout : kPe32Layout;
  uint16_t mz = 0;
  if (!file.Read16(0, &mz) || mz != kMzSignature) return PeStatus::NotMz;

  PeHeaders pe;
  pe.width = width;
  uint32_t signature = 0;
  if (!file.Read32(kLfanewOffset, &pe.peOffset) || !file.Read32(pe.peOffset, &signature)) {
    return PeStatus::HeaderOutsideFile;
  }
  if (signature != kPeSignature) return PeStatus::NoPeSignature;

  // Signature, file header and the fixed part of the optional header must all be in the file;
  // from here on h + 120 (h + 136 for PE32+) cannot wrap.
  const uint32_t h = pe.peOffset;
  if (!file.Contains(h, kOptionalHeaderOffset + layout.directoriesOffset)) return PeStatus::HeaderOutsideFile;
  const uint32_t optional = h + kOptionalHeaderOffset;

  uint16_t magic = 0;
  uint16_t sectionCount = 0;
  uint16_t optionalHeaderSize = 0;
  const bool fixedPartRead = file.Read16(optional + kMagicOffset, &magic) &&
                             file.Read16(h + kSectionCountOffset, &sectionCount) &&
                             file.Read16(h + kOptionalHeaderSizeOffset, &optionalHeaderSize) &&
                             file.Read32(h + kTimeDateStampOffset, &pe.timeDateStamp) &&
                             file.Read32(optional + kEntryPointOffset, &pe.entryPoint) &&
                             file.ReadWord(optional + layout.imageBaseOffset, layout.imageBaseSize, &pe.imageBase) &&
                             file.Read32(optional + kSizeOfImageOffset, &pe.sizeOfImage) &&
                             file.Read32(optional + kSizeOfHeadersOffset, &pe.sizeOfHeaders) &&
                             file.Read32(optional + layout.directoryCountOffset, &pe.directoryCount);
  if (!fixedPartRead) return PeStatus::HeaderOutsideFile;
  if (magic != layout.magic) return layout.otherMagic;
  if (sectionCount == 0) return PeStatus::NoSection;
  pe.sectionCount = sectionCount;
  pe.optionalHeaderSize = optionalHeaderSize;

  // The section table stands behind the optional header's declared size, wherever that is.
  const uint64_t table = static_cast<uint64_t>(optional) + optionalHeaderSize;
  if (table > file.size || !file.Contains(static_cast<uint32_t>(table), sectionCount * kSectionHeaderSize)) {
    return PeStatus::SectionTableOutsideFile;
  }
  pe.sectionTableOffset = static_cast<uint32_t>(table);

  // Directories that are declared and lie wholly inside the declared optional header; they then
  // lie before the section table, so inside the file too.
  for (uint32_t i = 0; i < pe.directoryCount && i < kMaxDirectories; ++i) {
    const uint32_t inOptional = layout.directoriesOffset + kDirectorySize * i;
    if (inOptional + kDirectorySize > optionalHeaderSize) break;
    DataDirectory directory;
    if (!file.Read32(optional + inOptional, &directory.rva) ||
        !file.Read32(optional + inOptional + 4, &directory.size)) {
      break;
    }
    pe.directories[i] = directory;
  }

  if (pe.directoryCount > kIatDirectory) {
    pe.iatRva = pe.directories[kIatDirectory].rva;
    pe.iatSize = pe.directories[kIatDirectory].size;
  }
  pe.relocRva = pe.directories[kBaseRelocDirectory].rva;
  pe.relocSize = pe.directories[kBaseRelocDirectory].size;

  if (!ReadSectionHeader(file, pe, 0, &pe.firstSection)) return PeStatus::SectionTableOutsideFile;

  *out = pe;
  return PeStatus::Ok;
}

PeStatus ReadPeHeaders(ByteView file, PeHeaders* out) { return ReadPeHeadersAs(file, TargetWidth(), out); }

bool ReadSectionHeader(ByteView file, const PeHeaders& headers, uint32_t index, SectionHeader* out) {
  if (index >= headers.sectionCount) return false;
  const uint64_t at = static_cast<uint64_t>(headers.sectionTableOffset) +
                      static_cast<uint64_t>(index) * kSectionHeaderSize;
  if (at > file.size || !file.Contains(static_cast<uint32_t>(at), kSectionHeaderSize)) return false;
  const uint32_t offset = static_cast<uint32_t>(at);

  SectionHeader section;
  bool read = true;
  for (uint32_t i = 0; i < 8 && read; ++i) {
    uint8_t c = 0;
    read = file.Read8(offset + i, &c);
    section.name[i] = static_cast<char>(c);
  }
  read = read && file.Read32(offset + 8, &section.virtualSize) && file.Read32(offset + 12, &section.virtualAddress) &&
         file.Read32(offset + 16, &section.rawSize) && file.Read32(offset + 20, &section.rawPointer) &&
         file.Read32(offset + 36, &section.characteristics);
  if (!read) return false;
  *out = section;
  return true;
}
