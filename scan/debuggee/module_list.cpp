/*
 * Walks the system's module snapshot and keeps each module with lower-cased text for searching,
 * beside a second list for the import check made from the first. Take fills both, and Find and
 * Holding then search in snapshot order. The pointers they return lead into the list and live no
 * longer than it.
 */
#include "scan/debuggee/module_list.h"

#include <mbstring.h>

#include "core/base/line_text.h"

namespace {

void CopyLowerCase(char (&to)[kPathSize], const char* from) {
  FormatCut(to, sizeof to, "%s", from);
  _mbslwr(reinterpret_cast<unsigned char*>(to));
}

} // namespace

ModuleSnapshot::ModuleSnapshot(uint32_t pid) : snapshot_(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid)) {
  // Module32First fails unless the structure's size is set beforehand.
  entry_.dwSize = sizeof entry_;
}

ModuleSnapshot::~ModuleSnapshot() {
  if (Taken()) CloseHandle(snapshot_);
}

bool ModuleSnapshot::Next() {
  if (!Taken()) return false;
  const bool first = !started_;
  started_ = true;
  return (first ? Module32First(snapshot_, &entry_) : Module32Next(snapshot_, &entry_)) != FALSE;
}

void ModuleList::Take(uint32_t pid) {
  if (taken_) return;
  ModuleSnapshot snapshot(pid);
  // Stays false after a failed snapshot, so a later Take tries again.
  taken_ = snapshot.Taken();
  while (snapshot.Next()) {
    ListedModule module;
    module.base = snapshot.Base();
    module.size = snapshot.Size();
    CopyLowerCase(module.name, snapshot.Name());
    CopyLowerCase(module.path, snapshot.Path());
    FormatCut(module.listedPath, sizeof module.listedPath, "%s", snapshot.Path());
    if (!modules_.Add(module)) break;
  }
  // Pointers into modules_ only once it has stopped moving; without room for them, no list.
  if (!loaded_.Reserve(modules_.Count())) modules_.Clear();
  for (const ListedModule& module : modules_) loaded_.Add(LoadedModule{module.name, module.base, module.size});
}

const ListedModule* ModuleList::Find(const char* text) const {
  for (uint32_t i = 0; i < modules_.Count(); ++i)
    if (_mbsstr(reinterpret_cast<const unsigned char*>(modules_[i].path), reinterpret_cast<const unsigned char*>(text)))
      return &modules_[i];
  return nullptr;
}

const ListedModule* ModuleList::Holding(uint64_t address) const {
  for (uint32_t i = 0; i < modules_.Count(); ++i)
    if (address - modules_[i].base < modules_[i].size) return &modules_[i];
  return nullptr;
}
