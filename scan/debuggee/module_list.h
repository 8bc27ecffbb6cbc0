// The debuggee's modules, from the system's module snapshots.
#pragma once

#include <windows.h>

#include <tlhelp32.h>

#include <cstdint>

#include "core/base/growable_array.h"
#include "core/tables/export_resolution.h"
#include "host/path_size.h"

// One snapshot of a process's modules, walked in the system's order:
//   for (ModuleSnapshot modules(pid); modules.Next();) use(modules.Base(), modules.Path());
// Any thread.
class ModuleSnapshot {
public:
  explicit ModuleSnapshot(uint32_t pid);
  ~ModuleSnapshot();
  ModuleSnapshot(const ModuleSnapshot&) = delete;
  ModuleSnapshot& operator=(const ModuleSnapshot&) = delete;

  // False when the system gave no snapshot; Next is then false at once.
  bool Taken() const { return snapshot_ != INVALID_HANDLE_VALUE; }
  // Moves to the first module, then to each next one; false once there is none.
  bool Next();

  // The module Next moved to, as the system names it.
  uint64_t Base() const { return reinterpret_cast<uintptr_t>(entry_.modBaseAddr); }
  uint32_t Size() const { return entry_.modBaseSize; }
  const char* Name() const { return entry_.szModule; }  // the file name
  const char* Path() const { return entry_.szExePath; } // the full path

private:
  HANDLE snapshot_;
  MODULEENTRY32 entry_ = {};
  bool started_ = false;
};

struct ListedModule {
  uint64_t base;
  uint32_t size;
  char name[kPathSize];       // the file name, lower-cased
  char path[kPathSize];       // lower-cased
  char listedPath[kPathSize]; // as the system gave it
};

// The modules of one snapshot, kept in the system's order: what one press of a scan button
// counts, finds and compares. Any thread; its memory comes from malloc, so a scan worker can own
// one made on the dialog's thread.
class ModuleList {
public:
  ModuleList() = default; // empty until taken
  ModuleList(const ModuleList&) = delete;
  ModuleList& operator=(const ModuleList&) = delete;

  // Lists the modules of one snapshot of pid (as many as memory allows), once; later calls keep
  // that list.
  void Take(uint32_t pid);
  // False when no snapshot could be taken.
  bool Taken() const { return taken_; }

  uint32_t Count() const { return modules_.Count(); }
  const ListedModule& operator[](uint32_t i) const { return modules_[i]; }
  // The first module whose lower-cased path contains text (lower-cased by the caller); null when
  // none does.
  const ListedModule* Find(const char* text) const;
  // The module that holds address; null when none does.
  const ListedModule* Holding(uint64_t address) const;
  // The modules as the import check takes them.
  const LoadedModule* Loaded() const { return loaded_.begin(); }

private:
  bool taken_ = false;
  GrowableArray<ListedModule> modules_;
  GrowableArray<LoadedModule> loaded_; // the same modules
};
