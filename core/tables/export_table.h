// A module's export directory, read from its file or as loaded (ImageBytes), and the look-ups the
// hook search and the import reader make in it. Every count, RVA and text comes from the module
// and is checked: what cannot be read is left out, never read beyond. Any thread may call these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/pe/image_bytes.h"
#include "core/pe/pe_headers.h"

constexpr uint32_t kExportDirectory = 0;
// Ordinals are 16 bits wide in a name's ordinal slot and in an import by ordinal.
constexpr uint32_t kMaxExportFunctions = 0x10000;
constexpr uint32_t kMaxExportNames = 0x10000;
// Longest name or forwarder text kept, NUL included; a longer one is cut to 255 characters.
constexpr uint32_t kMaxExportText = kMaxImageText;
// All kept texts together, NUL included; texts past it are left out, their exports kept.
constexpr uint32_t kMaxExportTextPool = 1u << 22;

enum class ExportStatus {
  Ok,              // possibly with no export at all (no directory, or an empty one)
  DirectoryUnread, // the 40-byte directory does not lie in the image
  FunctionsUnread, // NumberOfFunctions above kMaxExportFunctions, or its table not in the image
  NoMemory,        // an allocation failed; the table holds no export
};

struct ExportEntry {
  uint32_t rva = 0;           // from the address table; a forwarder's is its text's RVA
  uint32_t ordinal = 0;       // Base + index in the address table (32 bits, as Base may be anything)
  const char* name = nullptr; // NUL-terminated; null for an export by ordinal only, or unreadable
  // A forwarder's RVA lies inside the export directory: it names another module's export, and is
  // no code of this one. Its text, e.g. "NTDLL.RtlAllocateHeap" or "KERNELBASE.#12", is null
  // when it cannot be read.
  bool forwarded = false;
  const char* forwarder = nullptr;
};

// Owns its entries and texts; neither copied nor assigned. Entry order: one entry for each name
// whose ordinal slot is in range and whose function is not 0, in name-table order (an alias gives
// a second entry for the same function); then one for each non-zero function no name refers to,
// in ordinal order. A name that cannot be read, has no NUL before the image ends, or points
// outside the image leaves that entry without a name.
struct ExportTable {
  ExportEntry* entries = nullptr;
  uint32_t count = 0;
  uint32_t namesUnread = 0;      // names left out: text unreadable, ordinal slot out of range, pool full
  bool namesTableUnread = false; // NumberOfNames above kMaxExportNames, or its tables not in the image
  // The address table as read: AddressOfFunctions, its NumberOfFunctions entries (RVAs, 0 where
  // none) and Base, the ordinal of entry 0. The export address table check compares it with the
  // one in memory.
  uint32_t functionsRva = 0;
  uint32_t functionCount = 0;
  uint32_t* functions = nullptr;
  uint32_t ordinalBase = 0;
  DataDirectory directory; // where the export directory lies: what points into it is a forwarder

  ExportTable() = default;
  ExportTable(const ExportTable&) = delete;
  ExportTable& operator=(const ExportTable&) = delete;
  ~ExportTable();

private:
  friend ExportStatus ReadExportTable(const ImageBytes&, DataDirectory, ExportTable*);
  friend const ExportEntry* FindExportByName(const ExportTable&, const char*);
  char* texts_ = nullptr;
  // The named entries' indexes ordered by name, then by index: an import looks its name up in
  // them. Null when there was no memory for them; the entries are then searched one by one.
  uint32_t* byName_ = nullptr;
  uint32_t namedCount_ = 0;
};

// Reads the export directory at directory (rva, size: headers.directories[kExportDirectory]) of
// image into *out, which must be empty (newly made). An RVA of 0 means no directory: Ok, no entry.
// On any status but Ok, *out holds no entry.
ExportStatus ReadExportTable(const ImageBytes& image, DataDirectory directory, ExportTable* out);

// Where the export directory at directory places its address table: out->rva its
// AddressOfFunctions, out->size 4 bytes for each of its NumberOfFunctions. False when the
// directory cannot be read, or the table would hold more than kMaxExportFunctions entries.
bool FindExportAddressTable(const ImageBytes& image, DataDirectory directory, DataDirectory* out);

// True when rva, an entry of the address table, lies inside the export directory: the entry
// forwards to another module's export.
bool IsForwarderRva(DataDirectory directory, uint32_t rva);

// The export with this name (byte-wise equal), or null; a forwarder may be found.
const ExportEntry* FindExportByName(const ExportTable& table, const char* name);

// The export with this ordinal, or null.
const ExportEntry* FindExportByOrdinal(const ExportTable& table, uint32_t ordinal);

// The code export nearest at or below rva within [sectionStart, sectionEnd): highest RVA wins,
// among equal RVAs the first entry (so a named one before one by ordinal only). Forwarders never
// count. Null when none lies there, or rva is outside the section.
const ExportEntry* NearestCodeExport(const ExportTable& table, uint32_t rva, uint32_t sectionStart,
                                     uint32_t sectionEnd);
