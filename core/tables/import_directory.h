// The import directory of a module file (data directory 1), read as the loader reads it: one
// 20-byte descriptor per imported module, up to one with no name or no IAT; per module a lookup
// table (OriginalFirstThunk, or the IAT itself when that is 0) of entries up to a 0, 32-bit ones in
// a PE32 image and 64-bit ones in a PE32+ image, each an ordinal (top bit set) or the RVA of a
// 2-byte hint and a NUL-terminated name. Every count is
// capped and every RVA read through ImageBytes (FileImageBytes over the file), so a malformed file
// gives a status, never a read outside it. Names are cut to 255 characters, as export names are,
// so that the two still match. Any thread may call these.
#pragma once

#include <cstdint>

#include "core/pe/image_bytes.h"
#include "core/pe/pe_headers.h"

constexpr uint32_t kImportDirectory = 1;
constexpr uint32_t kMaxImportModules = 1024; // descriptors read from one file
constexpr uint32_t kMaxImportSlots = 65536;  // lookup entries read from one file, all modules

enum class ImportStatus {
  Ok,
  // ReadImportModule: the list ends with these.
  End,                   // the descriptor that ends the list
  DescriptorOutsideFile, // the descriptor does not lie in the file
  TooManyModules,        // index kMaxImportModules reached before the end of the list
  // ReadImportModule: the module was read, but not all of it.
  NameOutsideFile,  // its name's RVA lies outside the file; no slot is listed
  NameUnterminated, // no NUL before the file data ends
  LookupTableCut,   // the lookup table leaves the file before its 0; the slots before it are listed
  TooManySlots,     // more entries than maxSlots; the first maxSlots are listed
  IatOutsideImage,  // slots lie beyond the image; those inside it are listed
  // ReadImportSlot.
  HintNameOutsideFile, // the hint/name entry lies outside the file (or its RVA passes 32 bits)
  FunctionNameUnterminated,
};

// Short lower-case reason for a log line, e.g. "import name without terminator".
const char* ImportStatusText(ImportStatus status);

// Whether ReadImportModule's status ends the list (End, DescriptorOutsideFile, TooManyModules).
bool EndsImportList(ImportStatus status);

struct ImportModule {
  char name[kMaxImageText] = {}; // as the file spells it; empty unless the name was read
  uint32_t lookupRva = 0;        // OriginalFirstThunk, or FirstThunk when that is 0
  uint32_t iatRva = 0;           // FirstThunk: slot i is at iatRva + slotSize * i
  uint32_t slotSize = 4;         // bytes of a slot and a lookup entry: 8 in a PE32+ image
  uint32_t slotCount = 0;        // slots listed: 0 <= i < slotCount may be read
};

struct ImportSlot {
  uint32_t rva = 0; // of the IAT slot
  bool byOrdinal = false;
  uint16_t ordinal = 0; // when byOrdinal
  uint16_t hint = 0;    // otherwise, with name
  char name[kMaxImageText] = {};
};

// Reads descriptor `index` of the import directory of image (the module's file: FileImageBytes),
// whose headers are given, counting at most maxSlots slots. *out is written for Ok and the module
// statuses; left untouched when the status ends the list.
ImportStatus ReadImportModule(const ImageBytes& image, const PeHeaders& headers, uint32_t index, uint32_t maxSlots,
                              ImportModule* out);

// Reads slot i of a module read by ReadImportModule from the same image (LookupTableCut when i is
// not below module.slotCount). *out is rewritten each time; on a failure it holds the slot's rva,
// byOrdinal false and the empty name.
ImportStatus ReadImportSlot(const ImageBytes& image, const ImportModule& module, uint32_t i, ImportSlot* out);
