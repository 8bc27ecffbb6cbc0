/*
 * Walks a PE file's import directory without loading the module, translating each RVA to a file
 * offset before reading there. A caller asks ReadImportModule for index 0, 1, 2 and so on until
 * EndsImportList says the status closes the list; other failures concern that one module. The
 * ImportModule it fills carries the table RVAs and slot count that ReadImportSlot needs to decode
 * a single entry. Nothing is kept between calls.
 */
#include "import_directory.h"

#include <cstring>

#include "relocations.h"

namespace {

constexpr uint32_t kDescriptorSize = 20;
constexpr uint32_t kOrdinalFlag = 0x80000000;

// Offsets within a descriptor.
constexpr uint32_t kOriginalFirstThunk = 0;
constexpr uint32_t kName = 12;
constexpr uint32_t kFirstThunk = 16;

// Takes rva in 64 bits so that a caller's sum past 4 GB is refused here instead of wrapping round
// to a low address.
bool Locate(ByteView file, const PeHeaders& headers, uint64_t rva, uint32_t length, uint32_t* offset) {
  return rva <= UINT32_MAX &&
         RvaToFileOffset(file.data, file.size, headers, static_cast<uint32_t>(rva), length, offset);
}

bool ReadRva32(ByteView file, const PeHeaders& headers, uint64_t rva, uint32_t* value) {
  uint32_t offset = 0;
  return Locate(file, headers, rva, 4, &offset) && file.Read32(offset, value);
}

// Copies the NUL-terminated name at rva into out (kMaxImportName bytes). A name's bytes lie in the
// file one after another only while they stay in one section's raw data, so each is looked up
// unless the whole buffer's length is.
ImportStatus ReadName(ByteView file, const PeHeaders& headers, uint32_t rva, char* out,
                      ImportStatus outside, ImportStatus unterminated) {
  uint32_t offset = 0;
  // The first byte decides between the two failures: if it has no place in the file the name is
  // outside, and any later trouble counts as unterminated.
  if (!Locate(file, headers, rva, 1, &offset)) return outside;
  uint32_t window = 0;
  const bool whole = Locate(file, headers, rva, kMaxImportName, &window);
  for (uint32_t i = 0; i < kMaxImportName; ++i) {
    if (!whole && !Locate(file, headers, static_cast<uint64_t>(rva) + i, 1, &offset)) break;
    uint8_t c = 0;
    if (!file.Read8(whole ? window + i : offset, &c)) break;
    out[i] = static_cast<char>(c);
    if (c == 0) return ImportStatus::Ok;
  }
  // The bytes copied so far may lack a terminator, so out becomes an empty string, not a cut name.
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

// TooManyModules belongs here because each higher index would return it too.
bool EndsImportList(ImportStatus status) {
  return status == ImportStatus::End || status == ImportStatus::DescriptorOutsideFile ||
         status == ImportStatus::TooManyModules;
}

// These list-ending statuses return before out is written; a bad name or a faulty table still
// hands over what was read of the module.
ImportStatus ReadImportModule(ByteView file, const PeHeaders& headers, uint32_t index,
                              uint32_t maxSlots, ImportModule* out) {
  const DataDirectory directory = headers.directories[kImportDirectory];
  if (directory.rva == 0) return ImportStatus::End;
  if (index >= kMaxImportModules) return ImportStatus::TooManyModules;
  // Index 3 lies 60 bytes behind the directory's start; widening before the multiplication keeps a
  // large RVA from wrapping.
  const uint64_t at = directory.rva + static_cast<uint64_t>(index) * kDescriptorSize;
  uint32_t offset = 0;
  ImportModule module;
  uint32_t nameRva = 0;
  if (!Locate(file, headers, at, kDescriptorSize, &offset) ||
      !file.Read32(offset + kOriginalFirstThunk, &module.lookupRva) ||
      !file.Read32(offset + kName, &nameRva) || !file.Read32(offset + kFirstThunk, &module.iatRva)) {
    return ImportStatus::DescriptorOutsideFile;
  }
  // The loader stops at the first descriptor without either; the rest of it is not looked at.
  if (nameRva == 0 || module.iatRva == 0) return ImportStatus::End;
  // Without a separate lookup table the address table serves as one: in the file it holds the same
  // kind of entries, before the loader overwrites them in memory.
  if (module.lookupRva == 0) module.lookupRva = module.iatRva;

  ImportStatus status =
      ReadName(file, headers, nameRva, module.name, ImportStatus::NameOutsideFile, ImportStatus::NameUnterminated);
  if (status == ImportStatus::Ok) {
    // Slots must lie in the image; 64-bit, so no sum wraps.
    const uint64_t iatEnd = headers.sizeOfImage;
    uint32_t count = 0;
    // The terminator is tested before the limit, so a table of exactly maxSlots entries passes.
    // With maxSlots 2, entries A, B, 0 end with count 2 and Ok, while A, B, C end with count 2 and
    // TooManySlots.
    for (;; ++count) {
      uint32_t entry = 0;
      if (!ReadRva32(file, headers, module.lookupRva + 4ull * count, &entry)) {
        status = ImportStatus::LookupTableCut;
        break;
      }
      if (entry == 0) break;
      if (count == maxSlots) {
        status = ImportStatus::TooManySlots;
        break;
      }
      // The slot's last byte must lie inside too: iatRva 0x1FF8 in an image of 0x2000 bytes has
      // room for two slots, and a third gives IatOutsideImage.
      if (module.iatRva + 4ull * count + 4 > iatEnd) {
        status = ImportStatus::IatOutsideImage;
        break;
      }
    }
    module.slotCount = count;
  }
  *out = module;
  return status;
}

ImportStatus ReadImportSlot(ByteView file, const PeHeaders& headers, const ImportModule& module,
                            uint32_t i, ImportSlot* out) {
  ImportSlot slot;
  slot.rva = module.iatRva + 4 * i;
  // Stands for an index at or past slotCount as well as for an entry that cannot be read.
  ImportStatus status = ImportStatus::LookupTableCut;
  uint32_t entry = 0;
  if (i < module.slotCount && ReadRva32(file, headers, module.lookupRva + 4ull * i, &entry)) {
    // The top bit marks an import by ordinal, kept in the low 16 bits: 0x80000011 is ordinal 17.
    // Any other entry is the RVA of a 16-bit hint with the name right behind it.
    if (entry & kOrdinalFlag) {
      slot.byOrdinal = true;
      slot.ordinal = static_cast<uint16_t>(entry);
      status = ImportStatus::Ok;
    } else {
      uint32_t offset = 0;
      status = Locate(file, headers, entry, 2, &offset) && file.Read16(offset, &slot.hint)
                   ? ReadName(file, headers, entry + 2, slot.name, ImportStatus::HintNameOutsideFile,
                              ImportStatus::FunctionNameUnterminated)
                   : ImportStatus::HintNameOutsideFile;
    }
  }
  // The hint may already be set when the name fails; starting afresh leaves the caller only the
  // slot's address.
  if (status != ImportStatus::Ok) {
    const uint32_t rva = slot.rva;
    slot = ImportSlot();
    slot.rva = rva;
  }
  *out = slot;
  return status;
}
