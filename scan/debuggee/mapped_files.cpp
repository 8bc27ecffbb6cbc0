#include "scan/debuggee/mapped_files.h"

#include <mbstring.h>

#include <cstring>

#include "host/path_size.h"

MappedFiles::~MappedFiles() {
  if (psapi_ != nullptr) FreeLibrary(psapi_);
}

void MappedFiles::Prepare() {
  prepared_ = true;
  psapi_ = LoadLibraryA("psapi.dll");
  if (psapi_ != nullptr)
    mappedFileName_ = reinterpret_cast<MappedFileName>(
        reinterpret_cast<void*>(GetProcAddress(psapi_, "GetMappedFileNameA")));
  // Each drive's device, as QueryDosDevice gives its first target.
  char letters[4 * kMaxDrives + 1] = {};
  const DWORD length = GetLogicalDriveStringsA(sizeof letters, letters);
  if (length == 0 || length >= sizeof letters) return;
  for (const char* drive = letters; *drive != '\0' && driveCount_ < kMaxDrives; drive += std::strlen(drive) + 1) {
    const char name[3] = {drive[0], ':', '\0'};
    DriveDevice& entry = drives_[driveCount_];
    if (QueryDosDeviceA(name, entry.device, sizeof entry.device) == 0) continue;
    entry.letter = drive[0];
    ++driveCount_;
  }
}

void MappedFiles::PathAt(uint32_t address, char* out, size_t capacity) {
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
