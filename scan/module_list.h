// The debuggee's modules, from the system's module snapshots.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>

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
  uint32_t Base() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry_.modBaseAddr)); }
  uint32_t Size() const { return entry_.modBaseSize; }
  const char* Name() const { return entry_.szModule; }  // the file name
  const char* Path() const { return entry_.szExePath; } // the full path

private:
  HANDLE snapshot_;
  MODULEENTRY32 entry_ = {};
  bool started_ = false;
};

// Any thread. The number of modules of pid; 0 when no snapshot can be taken.
int32_t CountModules(uint32_t pid);

// Any thread. The base of the first module of pid whose full path, lower-cased, contains text
// (already lower-cased by the caller); 0 when none does.
uint32_t FindModuleBase(uint32_t pid, const char* text);
