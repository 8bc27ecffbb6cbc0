// The debuggee's modules as one scan sees them: listed from one module snapshot when first
// needed, and whether each is mapped as listed, asked of the kernel at most once. Used on the
// scan's thread only.
#pragma once

#include <cstdint>

#include "core/base/growable_array.h"
#include "core/pe/module_identity.h"
#include "scan/debuggee/module_list.h"

class ModuleCatalogue {
public:
  // modules: the press's list of the debuggee's modules, which must outlive the catalogue; null:
  // the catalogue takes its own of pid when it first needs one.
  ModuleCatalogue(uint32_t pid, const ModuleList* modules) : pid_(pid), modules_(modules) {}
  ModuleCatalogue(const ModuleCatalogue&) = delete;
  ModuleCatalogue& operator=(const ModuleCatalogue&) = delete;

  const ModuleList& List();

  // The path of the module loaded at base, lower-cased; "" when none is.
  const char* PathOf(uint64_t base);
  // The module the list gives at base, as it gives it: its size, and its path as the system
  // wrote it; false when the list has none there.
  bool Listed(uint64_t base, uint32_t* size, const char** path);

  // Whether the list's entry is what the kernel maps in process: only then do its exports tell
  // where its importers' slots must lead.
  bool MappedAsListed(const ListedModule& module, void* process);
  // What the comparison of a listed module saw of its mapping, kept for its importers' checks,
  // which then need not ask the kernel again.
  void KeepMapping(const ModuleViews& views);

private:
  enum class Mapping : int8_t { Unasked, AsListed, Otherwise };

  // Where the module's answer is kept; null when there is no memory for it.
  Mapping* Slot(const ListedModule& module);

  uint32_t pid_;
  const ModuleList* modules_;
  ModuleList ownModules_;
  GrowableArray<Mapping> mapped_; // by the list's index, once asked for any
};
