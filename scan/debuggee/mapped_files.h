// The file of an image mapping in the debuggee, as the kernel names it, turned into the path a user
// knows (core/device_path.h). psapi.dll's GetMappedFileNameA is on Windows XP (kernel32's
// K32GetMappedFileNameA is not), and psapi.dll is none of the system DLLs the plug-in imports
// from, so it is loaded for the walk and let go after it. IsWow64Process is asked for by name:
// Windows XP before its second service pack lacks it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "core/memory/device_path.h"
#include "core/memory/memory_report.h"
#include "host/path_size.h"

// The scan's thread, for one walk of the memory.
class MappedFiles : public MappedFileNamer {
public:
  explicit MappedFiles(HANDLE process) : process_(process) {}
  MappedFiles(const MappedFiles&) = delete;
  MappedFiles& operator=(const MappedFiles&) = delete;
  ~MappedFiles() override;

  // The path, lower-cased.
  void PathAt(uint64_t address, char* out, size_t capacity) override;
  // The 64-bit system folder is the Windows folder's system32: the one a 32-bit process's own
  // system32 is redirected away from.
  bool InWow64SystemFolder(uint64_t address) override;

private:
  using MappedFileName = DWORD(WINAPI*)(HANDLE process, LPVOID address, LPSTR name, DWORD size);
  static constexpr uint32_t kMaxDrives = 26;

  void Prepare();
  void PrepareWow64Folder();

  HANDLE process_;
  bool prepared_ = false;
  HMODULE psapi_ = nullptr;
  MappedFileName mappedFileName_ = nullptr;
  DriveDevice drives_[kMaxDrives];
  uint32_t driveCount_ = 0;
  char wow64Folder_[kPathSize] = {}; // lower-cased, with its backslash; "" when the process is not under WoW64
};
