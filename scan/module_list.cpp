/*
 * Lists a process's modules from one system snapshot. ModuleSnapshot steps through the entries,
 * and ModuleList copies each into a growing array, then builds a parallel array for the import
 * check whose names point into the first. Find and Holding search the copied list in snapshot
 * order.
 */
#include "scan/module_list.h"

#include <mbstring.h>

#include <cstdio>
#include <cstdlib>

namespace {

void CopyLowerCase(char (&to)[kPathSize], const char* from) {
  std::snprintf(to, sizeof to, "%s", from);
  _mbslwr(reinterpret_cast<unsigned char*>(to));
}

} // namespace

ModuleSnapshot::ModuleSnapshot(uint32_t pid) : snapshot_(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid)) {
  // Module32First fails unless dwSize is set beforehand.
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

ModuleList::~ModuleList() {
  std::free(modules_);
  std::free(loaded_);
}

void ModuleList::Take(uint32_t pid) {
  if (taken_) return;
  ModuleSnapshot snapshot(pid);
  // Stays false when no snapshot was had, so a later call tries again.
  taken_ = snapshot.Taken();
  uint32_t capacity = 0;
  while (snapshot.Next()) {
    // Capacity runs 64, 128, 256 and so on, the same for both arrays.
    if (count_ == capacity) {
      capacity = capacity ? capacity * 2 : 64;
      auto* modules = static_cast<ListedModule*>(std::realloc(modules_, capacity * sizeof(ListedModule)));
      // Stored at once, because a successful realloc has released the old block. If either array
      // cannot grow, the first count_ entries remain valid in both and the list ends there.
      if (modules != nullptr) modules_ = modules;
      auto* loaded = static_cast<LoadedModule*>(std::realloc(loaded_, capacity * sizeof(LoadedModule)));
      if (loaded != nullptr) loaded_ = loaded;
      if (modules == nullptr || loaded == nullptr) break;
    }
    ListedModule& module = modules_[count_];
    module.base = snapshot.Base();
    module.size = snapshot.Size();
    CopyLowerCase(module.name, snapshot.Name());
    CopyLowerCase(module.path, snapshot.Path());
    std::snprintf(module.listedPath, sizeof module.listedPath, "%s", snapshot.Path());
    ++count_;
  }
  // Pointers into modules_ only once it has stopped moving.
  for (uint32_t i = 0; i < count_; ++i) loaded_[i] = {modules_[i].name, modules_[i].base, modules_[i].size};
}

const ListedModule* ModuleList::Find(const char* text) const {
  for (uint32_t i = 0; i < count_; ++i)
    if (_mbsstr(reinterpret_cast<const unsigned char*>(modules_[i].path),
                reinterpret_cast<const unsigned char*>(text)))
      return &modules_[i];
  return nullptr;
}

const ListedModule* ModuleList::Holding(uint32_t address) const {
  // The unsigned difference tests both ends at once: for base 0x10000000 and size 0x5000,
  // 0x10004FFF gives 0x4FFF and is inside, while 0x0FFFFFFF wraps to 0xFFFFFFFF and is not.
  for (uint32_t i = 0; i < count_; ++i)
    if (address - modules_[i].base < modules_[i].size) return &modules_[i];
  return nullptr;
}
