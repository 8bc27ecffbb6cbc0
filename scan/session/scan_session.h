// What one scan (one module from the dialog, or every module on a worker) learns of the debuggee
// beyond the module it compares: its modules, their export tables, where an address outside them
// lies, and where the search's lines led outside every module. Used on the scan's thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/hooks/hook_report.h"
#include "core/hooks/hook_text.h"
#include "core/restore/restore_plan.h"
#include "core/tables/code_name.h"
#include "core/tables/export_resolution.h"
#include "scan/debuggee/debugger_memory.h"
#include "scan/session/kept_destinations.h"
#include "scan/session/module_catalogue.h"
#include "scan/session/module_exports.h"

class ScanSession : public DestinationNamer, public ExportTables {
public:
  // modules: the press's list of the debuggee's modules, which must outlive the session; null: the
  // session takes its own when it first needs one. restore: the searches plan the writes that put
  // back what they find.
  explicit ScanSession(uint32_t pid, const ModuleList* modules = nullptr, bool restore = false);
  ScanSession(const ScanSession&) = delete;
  ScanSession& operator=(const ScanSession&) = delete;
  ~ScanSession();

  // The owner of address: "module!name+0xoff" when a module holds it, or "outside every module
  // (private, RWX)" from the memory's region.
  DestinationPlace Describe(uint64_t address, char* out, size_t capacity) override;

  // The debuggee's modules, with this session as their export tables.
  ModuleSet Modules();
  const ExportTable* Get(uint32_t index) override;
  bool NotTheImage(uint32_t index) override;

  ModuleCatalogue& Catalogue() { return catalogue_; }
  ModuleExportsCache& Exports() { return exports_; }
  KeptDestinations& Destinations() { return destinations_; }
  DebuggerMemory& Memory() { return memory_; }
  // The debugger's handle of the debuggee (its own: never to be closed), asked of the host once a
  // scan; null when it has none.
  void* Process();
  // A restore's plan; null for a scan that is no restore, or when there was no memory for it.
  RestorePlan* Restore() { return restore_; }
  HookSearchCounts counts; // what the hook searches of this scan found (SummaryCounter)

  // What the scan's findings have added to it so far (counts, restore's plan, destinations kept),
  // and taking back what came after: a comparison's findings that are dropped add nothing.
  struct Added {
    HookSearchCounts counts;
    uint32_t writes = 0;
    uint32_t leftOut = 0;
    uint32_t poolUsed = 0;
    uint32_t destinations = 0;
  };
  Added Mark() const;
  void TakeBackTo(const Added& mark);

private:
  struct FileVerdict {
    uint64_t base;
    bool image;
  };
  // Whether the headers the module holds in memory say its file, whose exports are given, is the
  // loaded image; asked at most once a scan for each module. Exports read from another file would
  // tell its importers' slots, and a restore, where they should lead wrongly.
  bool FileIsImage(const ListedModule& module, const ModuleExports& exports);
  // The file's exports of module `index` when it is mapped as listed and they could be read; null else.
  const ModuleExports* ReadableExports(uint32_t index);

  ModuleCatalogue catalogue_;
  GrowableArray<FileVerdict> fileVerdicts_;
  ModuleExportsCache exports_;
  KeptDestinations destinations_;
  DebuggerMemory memory_;
  bool processAsked_ = false;
  void* process_ = nullptr;
  RestorePlan* restore_; // calloc'd
};
