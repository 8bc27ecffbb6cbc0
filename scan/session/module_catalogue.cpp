/*
 * Answers questions about the debuggee's modules from one list, either the caller's or one taken
 * on first use. Each module's mapping answer is cached in an array parallel to that list, filled
 * either by MappedAsListed on demand or by KeepMapping from views already taken.
 */
#include "scan/session/module_catalogue.h"

#include "scan/debuggee/module_views.h"

const ModuleList& ModuleCatalogue::List() {
  if (modules_ == nullptr) {
    ownModules_.Take(pid_);
    modules_ = &ownModules_;
  }
  return *modules_;
}

const char* ModuleCatalogue::PathOf(uint64_t base) {
  const ListedModule* module = List().Holding(base);
  // Holding also finds a module for addresses in its middle, so the base must match exactly.
  return module != nullptr && module->base == base ? module->path : "";
}

bool ModuleCatalogue::Listed(uint64_t base, uint32_t* size, const char** path) {
  const ModuleList& modules = List();
  for (uint32_t i = 0; i < modules.Count(); ++i) {
    if (modules[i].base != base) continue;
    *size = modules[i].size;
    *path = modules[i].listedPath;
    return true;
  }
  return false;
}

ModuleCatalogue::Mapping* ModuleCatalogue::Slot(const ListedModule& module) {
  const ModuleList& modules = List();
  if (mapped_.Count() == 0) {
    // Without memory nothing is cached and the kernel is asked each time.
    if (!mapped_.Reserve(modules.Count())) return nullptr;
    while (mapped_.Count() < modules.Count()) mapped_.Add(Mapping::Unasked);
  }
  // The index comes from pointer distance, so module must be an element of List() itself, not a
  // copy.
  return &mapped_[static_cast<uint32_t>(&module - &modules[0])];
}

bool ModuleCatalogue::MappedAsListed(const ListedModule& module, void* process) {
  Mapping* slot = Slot(module);
  if (slot != nullptr && *slot != Mapping::Unasked) return *slot == Mapping::AsListed;
  const bool mapped = ::MappedAsListed(TakeModuleViews(module.base, module.size, nullptr, process));
  if (slot != nullptr) *slot = mapped ? Mapping::AsListed : Mapping::Otherwise;
  return mapped;
}

void ModuleCatalogue::KeepMapping(const ModuleViews& views) {
  const ListedModule* module = List().Holding(views.base);
  // Views taken with another size say nothing about this entry, so both base and size must agree.
  Mapping* slot = module != nullptr && module->base == views.base && module->size == views.listedSize ? Slot(*module)
                                                                                                      : nullptr;
  if (slot != nullptr) *slot = ::MappedAsListed(views) ? Mapping::AsListed : Mapping::Otherwise;
}
