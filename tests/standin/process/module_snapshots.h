// The system's view of a scripted process as the plug-in takes it: tool-help module snapshots and
// the kernel's memory map. The system knows no scripted process, so the plug-in's imports of the
// snapshot functions and of VirtualQueryEx are pointed here: a module snapshot of the scripted
// process lists its modules, a query of its handle finds each module an image mapping of its
// whole memory and free memory below and between them (none above the last, whose queries fail,
// as above a process's addresses); any other request goes to the system.
#pragma once

#include <windows.h>

#include <tlhelp32.h>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "tests/standin/services/standin_host.h"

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

  // Points the plug-in's imports of CreateToolhelp32Snapshot, Module32First, Module32Next,
  // CloseHandle and VirtualQueryEx here.
  static void Redirect(PluginModule& plugin);

  // The process handle the host gives for a scripted process: no handle of the system's.
  static constexpr uint32_t kScriptedProcessHandle = 0x5C000004;

private:
  struct Snapshot {
    std::vector<MODULEENTRY32> entries;
    size_t next = 0;
  };

  static HANDLE WINAPI StandInCreateToolhelp32Snapshot(DWORD flags, DWORD processId);
  static BOOL WINAPI StandInModule32First(HANDLE snapshot, MODULEENTRY32* entry);
  static BOOL WINAPI StandInModule32Next(HANDLE snapshot, MODULEENTRY32* entry);
  static BOOL WINAPI StandInCloseHandle(HANDLE handle);
  static SIZE_T WINAPI StandInVirtualQueryEx(HANDLE process, LPCVOID address, PMEMORY_BASIC_INFORMATION out,
                                             SIZE_T length);

  static ModuleSnapshots* live_;

  // A snapshot of the described process, or INVALID_HANDLE_VALUE when it is not the one asked for.
  HANDLE Take(DWORD flags, DWORD processId);
  // nullopt when the handle is not one of these snapshots.
  std::optional<BOOL> Step(HANDLE snapshot, MODULEENTRY32* entry, bool first);
  void Close(HANDLE handle);
  // The image mapping of the scripted module holding address, or the free memory around it; false
  // above the process's addresses.
  bool Query(uint32_t address, MEMORY_BASIC_INFORMATION* out);

  // Plug-in threads of any kind take snapshots.
  std::mutex lock_;
  std::optional<DWORD> processId_;
  std::vector<MODULEENTRY32> modules_;
  std::map<HANDLE, Snapshot> open_; // each one's handle is a real event, so CloseHandle works
};

} // namespace standin
