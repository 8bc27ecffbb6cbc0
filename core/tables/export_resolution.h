// Where the loader finds an import: the named export of a loaded module, following forwarders
// ("NTDLL.RtlAllocateHeap", "KERNELBASE.#12") from module to module, as deep as 16 and with loops
// stopped. The plug-in supplies the loaded modules and their export tables. Any thread may call
// these, with tables that no other thread changes.
#pragma once

#include <cstdint>

#include "core/pe/image_bytes.h"
#include "core/tables/export_table.h"

constexpr uint32_t kMaxForwarders = 16; // followed for one export

struct LoadedModule {
  const char* name = ""; // file name as loaded, e.g. "KERNEL32.dll"; any letter case
  uint64_t base = 0;
  uint32_t size = 0; // bytes of the image from base
};

// The plug-in's cache of export tables: each module's table read at most once per scan.
class ExportTables {
public:
  virtual ~ExportTables() = default;
  // The export table of module `index` of the list it was given with, best read from the module's
  // file (ReadExportTable over FileImageBytes), so that an address table changed in memory does
  // not move what the loader bound. Null when it cannot be read. A table stays where it is for the
  // whole scan: loops are told by the entries' addresses.
  virtual const ExportTable* Get(uint32_t index) = 0;
  // Whether Get gives no table for module `index` because its file is not the image it loaded:
  // the file's exports then tell nothing of where its importers' slots lead.
  virtual bool NotTheImage(uint32_t index) {
    (void)index;
    return false;
  }
};

struct ModuleSet {
  const LoadedModule* modules = nullptr;
  uint32_t count = 0;
  ExportTables* exports = nullptr;
};

// Index of the first module at or after `from` called name, or set.count. Letter case does not
// count (ASCII), and a name without a '.' means name + ".dll", as the loader reads it.
uint32_t FindModuleByName(const ModuleSet& set, const char* name, uint32_t from);

// Index of the module whose [base, base + size) holds address, or set.count.
uint32_t FindModuleAt(const ModuleSet& set, uint64_t address);

// One export asked for: by name (hint: the name table index to try first, as the loader does) or
// by ordinal.
struct ExportQuery {
  bool byOrdinal = false;
  uint32_t ordinal = 0;
  uint16_t hint = 0;
  char name[kMaxImageText] = {};
};

// The export of table that answers query, or null.
const ExportEntry* FindExport(const ExportTable& table, const ExportQuery& query);

enum class ResolveStatus {
  Found,
  ModuleNotLoaded,     // a forwarder names a module not loaded under that name (an API set, ...)
  ExportsUnreadable,   // the plug-in has no export table for a module on the way
  NotTheImage,         // a module on the way has loaded another image than its file
  ExportMissing,       // the module has no such export
  ForwarderUnreadable, // the forwarder's text could not be read
  ForwarderMalformed,  // no "module.name" or "module.#ordinal" in it
  ForwarderLoop,       // the chain comes back to an export it passed
  TooManyForwarders,   // more than kMaxForwarders
  // CheckSlot's (import_check.h), never ResolveExport's: no module of the import's name is
  // loaded, and the module the slot leads into has no export table to tell whether it is bound.
  DestinationExportsUnreadable,
};

// Short lower-case reason for a log line, e.g. "forwarder loop".
const char* ResolveStatusText(ResolveStatus status);

struct Resolution {
  ResolveStatus status = ResolveStatus::ExportMissing;
  uint64_t address = 0; // Found: base + RVA of the export's code (modulo 2^32 in a 32-bit debuggee)
  uint32_t module = 0;  // the module last looked in (Found: the export's); set.count when not loaded
  ExportQuery last;     // the export asked for last: for ModuleNotLoaded, what the forwarder names
  uint32_t forwarders = 0;
};

// Resolves query in module `index` of set (below set.count), forwarders followed.
Resolution ResolveExport(const ModuleSet& set, uint32_t index, const ExportQuery& query);
