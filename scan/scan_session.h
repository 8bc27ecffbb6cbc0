// What one scan (one module from the dialog, or every module on a worker) learns of the debuggee
// beyond the module it compares: its modules, listed from one module snapshot when first needed;
// their export tables, each read from its file at most once; where an address outside them lies;
// and the counts for the all-modules summary. Used on the scan's thread only.
//
// The plug-in takes its memory from calloc: the C++ library's allocating containers would bring
// its exception runtime, and with it imports that Windows XP lacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/tables/code_name.h"
#include "core/base/debuggee_memory.h"
#include "core/tables/export_resolution.h"
#include "core/tables/export_table.h"
#include "core/hooks/hook_report.h"
#include "core/hooks/hook_text.h"
#include "core/pe/module_identity.h"
#include "host/path_size.h"
#include "core/restore/restore_plan.h"
#include "scan/module_list.h"

// The debuggee's memory, read through the host.
class HostMemory : public DebuggeeMemory {
public:
  bool Read(uint32_t address, uint8_t* out, uint32_t length) override;
};

// A module file's export table and where its sections lie, as the naming needs them.
struct ModuleExports {
  PeHeaders headers;
  uint8_t* headerBytes = nullptr; // the file's headers up to the end of its section table
  uint32_t headerSize = 0;
  ExportTable table;
  bool readable = false; // the file, its headers and its export directory could be read

  ModuleExports() = default;
  ModuleExports(const ModuleExports&) = delete;
  ModuleExports& operator=(const ModuleExports&) = delete;
  ~ModuleExports();

  // The section of the image holding rva; an empty one when none does.
  SectionSpan SectionOf(uint32_t rva) const;
};

class ScanSession : public DestinationNamer, public ExportTables {
public:
  // modules: the press's list of the debuggee's modules, which must outlive the session; null: the
  // session takes its own when it first needs one.
  explicit ScanSession(uint32_t pid, const ModuleList* modules = nullptr) : pid_(pid), modules_(modules) {}
  ScanSession(const ScanSession&) = delete;
  ScanSession& operator=(const ScanSession&) = delete;
  ~ScanSession();

  // The exports of the module loaded at base, read from its file image (whose headers are
  // headers) unless this scan has read them before. Those of no module when memory runs out.
  const ModuleExports& ExportsOf(uint32_t base, ByteView file, const PeHeaders& headers);

  // The owner of address: "module!name+0xoff" when a module holds it, or "outside every module
  // (private, RWX)" from the memory's region.
  DestinationPlace Describe(uint32_t address, char* out, size_t capacity) override;

  // The path of the module loaded at base, lower-cased; "" when none is.
  const char* PathOf(uint32_t base);

  // The module the list gives at base, as it gives it: its size, and its path as the system
  // wrote it; false when the list has none there.
  bool Listed(uint32_t base, uint32_t* size, const char** path);

  // What the comparison of a listed module saw of its mapping, kept for its importers' checks,
  // which then need not ask the kernel again.
  void KeepMapping(const ModuleViews& views);

  // The debuggee's modules, with this session as their export tables.
  ModuleSet Modules();
  const ExportTable* Get(uint32_t index) override;

  // Where a Hook, Iat or Eat line of this scan leads when no module holds it, for the walk of the
  // memory after the search; the first kMaxKeptDestinations are kept.
  static constexpr uint32_t kMaxKeptDestinations = 65536;
  void KeepDestination(uint32_t address);
  // Those kept, in ascending order; *count of them.
  const uint32_t* Destinations(uint32_t* count);

  HostMemory& Memory() { return memory_; }
  // The debugger's handle of the debuggee (its own: never to be closed), asked of the host once a
  // scan; null when it has none.
  void* Process();
  HookSearchCounts counts; // what the hook searches of this scan found
  RestorePlan* restore = nullptr; // a restore's: the writes that put back what the searches found

private:
  struct Kept {
    uint32_t base;
    ModuleExports* exports;
  };

  const ModuleList& List();
  const ModuleExports& ExportsOfListed(const ListedModule& module);
  // Whether the list's entry is what the kernel maps (asked once a scan): only then do its
  // exports tell where its importers' slots must lead.
  bool MappedAsListed(const ListedModule& module);
  // Where the module's answer is kept; null when there is no memory for it.
  int8_t* MappedSlot(const ListedModule& module);
  const ModuleExports* Cached(uint32_t base) const;
  // Keeps what Read made for base (nothing made: none kept, the empty exports given).
  const ModuleExports& Keep(uint32_t base, ModuleExports* exports);

  uint32_t pid_;
  bool processAsked_ = false;
  void* process_ = nullptr;
  const ModuleList* modules_;
  ModuleList ownModules_;
  int8_t* mapped_ = nullptr; // by the list's index: 0 not asked yet, 1 mapped as listed, -1 not
  Kept* kept_ = nullptr;
  uint32_t keptCount_ = 0;
  uint32_t keptCapacity_ = 0;
  uint32_t* destinations_ = nullptr;
  uint32_t destinationCount_ = 0;
  uint32_t destinationCapacity_ = 0;
  HostMemory memory_;
};
