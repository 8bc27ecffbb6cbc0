#include "core/tables/import_directory.h"

namespace {

constexpr uint32_t kDescriptorSize = 20;

// Offsets within a descriptor.
constexpr uint32_t kOriginalFirstThunk = 0;
constexpr uint32_t kName = 12;
constexpr uint32_t kFirstThunk = 16;

// Lookup entry i of module, of its slot size.
bool ReadEntry(const ImageBytes& image, const ImportModule& module, uint32_t i, uint64_t* value) {
  const uint64_t rva = module.lookupRva + uint64_t{module.slotSize} * i;
  uint8_t entry[8];
  return rva + module.slotSize <= 0x100000000ull && module.slotSize <= sizeof entry &&
         image.Read(static_cast<uint32_t>(rva), entry, module.slotSize) &&
         ByteView{entry, module.slotSize}.ReadWord(0, module.slotSize, value);
}

// The name at rva into out (kMaxImageText bytes); a name whose first byte cannot be read lies
// outside, one that reads up to the end of the data without a NUL has no terminator.
ImportStatus ReadName(const ImageBytes& image, uint32_t rva, char* out, ImportStatus outside,
                      ImportStatus unterminated) {
  uint8_t first = 0;
  if (!image.Read(rva, &first, 1)) return outside;
  if (ReadImageText(image, rva, out)) return ImportStatus::Ok;
  out[0] = '\0';
  return unterminated;
}

} // namespace

const char* ImportStatusText(ImportStatus status) {
  switch (status) {
  case ImportStatus::Ok: return "ok";
  case ImportStatus::End: return "end of the import list";
  case ImportStatus::DescriptorOutsideFile: return "import descriptor outside the file";
  case ImportStatus::TooManyModules: return "more than 1024 imported modules";
  case ImportStatus::NameOutsideFile: return "imported module's name outside the file";
  case ImportStatus::NameUnterminated: return "imported module's name without terminator";
  case ImportStatus::LookupTableCut: return "import lookup table cut by the end of the file";
  case ImportStatus::TooManySlots: return "more than 65536 imported functions";
  case ImportStatus::IatOutsideImage: return "import address table outside the image";
  case ImportStatus::HintNameOutsideFile: return "import name outside the file";
  case ImportStatus::FunctionNameUnterminated: return "import name without terminator";
  }
  return "unknown import status";
}

bool EndsImportList(ImportStatus status) {
  return status == ImportStatus::End || status == ImportStatus::DescriptorOutsideFile ||
         status == ImportStatus::TooManyModules;
}

ImportStatus ReadImportModule(const ImageBytes& image, const PeHeaders& headers, uint32_t index, uint32_t maxSlots,
                              ImportModule* out) {
  const DataDirectory directory = headers.directories[kImportDirectory];
  if (directory.rva == 0) return ImportStatus::End;
  if (index >= kMaxImportModules) return ImportStatus::TooManyModules;
  const uint64_t at = directory.rva + static_cast<uint64_t>(index) * kDescriptorSize;
  uint8_t descriptor[kDescriptorSize];
  if (at + kDescriptorSize > UINT32_MAX || !image.Read(static_cast<uint32_t>(at), descriptor, kDescriptorSize))
    return ImportStatus::DescriptorOutsideFile;
  const ByteView fields{descriptor, kDescriptorSize};
  ImportModule module;
  uint32_t nameRva = 0;
  fields.Read32(kOriginalFirstThunk, &module.lookupRva);
  fields.Read32(kName, &nameRva);
  fields.Read32(kFirstThunk, &module.iatRva);
  // The loader stops at the first descriptor without either; the rest of it is not looked at.
  if (nameRva == 0 || module.iatRva == 0) return ImportStatus::End;
  if (module.lookupRva == 0) module.lookupRva = module.iatRva;
  if (headers.width == CodeWidth::Bits64) module.slotSize = 8;

  ImportStatus status = ReadName(image, nameRva, module.name, ImportStatus::NameOutsideFile,
                                 ImportStatus::NameUnterminated);
  if (status == ImportStatus::Ok) {
    uint32_t count = 0;
    for (;; ++count) {
      uint64_t entry = 0;
      if (!ReadEntry(image, module, count, &entry)) {
        status = ImportStatus::LookupTableCut;
        break;
      }
      if (entry == 0) break;
      if (count == maxSlots) {
        status = ImportStatus::TooManySlots;
        break;
      }
      // Slots must lie in the image; 64-bit, so the sum cannot wrap.
      if (module.iatRva + uint64_t{module.slotSize} * (count + 1ull) > headers.sizeOfImage) {
        status = ImportStatus::IatOutsideImage;
        break;
      }
    }
    module.slotCount = count;
  }
  *out = module;
  return status;
}

ImportStatus ReadImportSlot(const ImageBytes& image, const ImportModule& module, uint32_t i, ImportSlot* out) {
  ImportSlot slot;
  slot.rva = module.iatRva + module.slotSize * i;
  ImportStatus status = ImportStatus::LookupTableCut;
  uint64_t entry = 0;
  const uint64_t ordinalFlag = uint64_t{1} << (8 * module.slotSize - 1);
  if (i < module.slotCount && ReadEntry(image, module, i, &entry)) {
    if (entry & ordinalFlag) {
      slot.byOrdinal = true;
      slot.ordinal = static_cast<uint16_t>(entry);
      status = ImportStatus::Ok;
    } else if (entry > 0x7FFFFFFFu || !image.Read16(static_cast<uint32_t>(entry), &slot.hint)) {
      // A 64-bit entry's name RVA must fit in 31 bits like a 32-bit one's.
      status = ImportStatus::HintNameOutsideFile;
    } else {
      // Below 2^31, so entry + 2 does not wrap.
      status = ReadName(image, static_cast<uint32_t>(entry) + 2, slot.name, ImportStatus::HintNameOutsideFile,
                        ImportStatus::FunctionNameUnterminated);
    }
  }
  if (status != ImportStatus::Ok) {
    const uint32_t rva = slot.rva;
    slot = ImportSlot();
    slot.rva = rva;
  }
  *out = slot;
  return status;
}
