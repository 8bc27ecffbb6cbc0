// Tool-help module snapshots as the plug-in takes them. The system cannot list the modules of a
// scripted process, so the plug-in's imports of the snapshot functions are pointed here: a module
// snapshot of the scripted process lists its modules, any other request goes to the system.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "standin_host.h"

namespace standin {

class PluginModule;

class ModuleSnapshots {
public:
  ModuleSnapshots();
  ~ModuleSnapshots();
  ModuleSnapshots(const ModuleSnapshots&) = delete;
  ModuleSnapshots& operator=(const ModuleSnapshots&) = delete;

  // The scripted process whose snapshots are served here (its modules already padded to whole
  // pages); Forget ends that.
  void Describe(const ScriptedProcess& process);
  void Forget();

  // Points the plug-in's imports of CreateToolhelp32Snapshot, Module32First, Module32Next and
  // CloseHandle here.
  static void Redirect(PluginModule& plugin);

private:
  struct Snapshot {
    std::vector<MODULEENTRY32> entries;
    size_t next = 0;
  };

  static HANDLE WINAPI StandInCreateToolhelp32Snapshot(DWORD flags, DWORD processId);
  static BOOL WINAPI StandInModule32First(HANDLE snapshot, MODULEENTRY32* entry);
  static BOOL WINAPI StandInModule32Next(HANDLE snapshot, MODULEENTRY32* entry);
  static BOOL WINAPI StandInCloseHandle(HANDLE handle);

  static ModuleSnapshots* live_;

  // A snapshot of the described process, or INVALID_HANDLE_VALUE when it is not the one asked for.
  HANDLE Take(DWORD flags, DWORD processId);
  // nullopt when the handle is not one of these snapshots.
  std::optional<BOOL> Step(HANDLE snapshot, MODULEENTRY32* entry, bool first);
  void Close(HANDLE handle);

  // Plug-in threads of any kind take snapshots.
  std::mutex lock_;
  std::optional<DWORD> processId_;
  std::vector<MODULEENTRY32> modules_;
  std::map<HANDLE, Snapshot> open_; // each one's handle is a real event, so CloseHandle works
};

} // namespace standin
