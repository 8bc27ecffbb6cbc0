/*
 * Names the file behind an image address in the debuggee and tells whether that file lies under
 * the Windows folder's system32 while the process runs under WoW64. The first query runs Prepare,
 * which loads psapi.dll and fills the drive table and wow64Folder_; later queries only read them.
 * InWow64SystemFolder builds on PathAt, and a lookup that fails leaves an empty path, which
 * matches no folder.
 */
#include "scan/debuggee/mapped_files.h"

#include <mbstring.h>

#include <cstring>

#include "host/path_size.h"

MappedFiles::~MappedFiles() {
  if (psapi_ != nullptr) FreeLibrary(psapi_);
}

void MappedFiles::Prepare() {
  // Set before the work, so a psapi.dll that does not load is not tried again at each query.
  prepared_ = true;
  psapi_ = LoadLibraryA("psapi.dll");
  if (psapi_ != nullptr)
    mappedFileName_ = reinterpret_cast<MappedFileName>(
        reinterpret_cast<void*>(GetProcAddress(psapi_, "GetMappedFileNameA")));
  // Each drive's device, as QueryDosDevice gives its first target.
  char letters[4 * kMaxDrives + 1] = {};
  const DWORD length = GetLogicalDriveStringsA(sizeof letters, letters);
  if (length == 0 || length >= sizeof letters) return;
  // The drives come as strings packed one after another with an empty one last, as "C:\", "D:\",
  // "". Each step is the string's length plus its NUL, here 4 bytes.
  for (const char* drive = letters; *drive != '\0' && driveCount_ < kMaxDrives; drive += std::strlen(drive) + 1) {
    const char name[3] = {drive[0], ':', '\0'};
    DriveDevice& entry = drives_[driveCount_];
    // driveCount_ moves only after a success, so the next drive reuses the slot of one that has no
    // answer.
    if (QueryDosDeviceA(name, entry.device, sizeof entry.device) == 0) continue;
    entry.letter = drive[0];
    ++driveCount_;
  }
  PrepareWow64Folder();
}

void MappedFiles::PrepareWow64Folder() {
  using IsWow64 = BOOL(WINAPI*)(HANDLE process, PBOOL wow64);
  const auto isWow64 = reinterpret_cast<IsWow64>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsWow64Process")));
  BOOL wow64 = FALSE;
  if (isWow64 == nullptr || !isWow64(process_, &wow64) || !wow64) return;
  const char kSystem32[] = "\\system32\\";
  const UINT length = GetWindowsDirectoryA(wow64Folder_, sizeof wow64Folder_);
  if (length == 0 || length + sizeof kSystem32 > sizeof wow64Folder_) {
    wow64Folder_[0] = '\0';
    return;
  }
  // A Windows folder that is a drive's root already ends in a backslash: "C:\" has length 3, so
  // the copy starts at 2, over it. "C:\Windows" has length 10 and is extended at 10.
  std::strcpy(wow64Folder_ + length - (wow64Folder_[length - 1] == '\\' ? 1 : 0), kSystem32);
  // PathAt lower-cases its path the same way, which lets InWow64SystemFolder compare plain bytes.
  _mbslwr(reinterpret_cast<unsigned char*>(wow64Folder_));
}

void MappedFiles::PathAt(uint64_t address, char* out, size_t capacity) {
  if (capacity == 0) return;
  out[0] = '\0';
  if (!prepared_) Prepare();
  if (mappedFileName_ == nullptr) return;
  char kernelPath[kPathSize] = {};
  const DWORD length = mappedFileName_(process_, reinterpret_cast<LPVOID>(static_cast<uintptr_t>(address)), kernelPath,
                                       sizeof kernelPath);
  if (length == 0 || length >= sizeof kernelPath) return;
  DrivePathOf(out, capacity, kernelPath, drives_, driveCount_);
  _mbslwr(reinterpret_cast<unsigned char*>(out));
}

bool MappedFiles::InWow64SystemFolder(uint64_t address) {
  if (!prepared_) Prepare();
  if (wow64Folder_[0] == '\0') return false;
  char path[kPathSize];
  PathAt(address, path, sizeof path);
  return std::strncmp(path, wow64Folder_, std::strlen(wow64Folder_)) == 0;
}
