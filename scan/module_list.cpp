#include "scan/module_list.h"

#include <mbstring.h>

#include <cstdio>

#include "host/path_size.h"

ModuleSnapshot::ModuleSnapshot(uint32_t pid) : snapshot_(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid)) {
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

int32_t CountModules(uint32_t pid) {
  int32_t count = 0;
  for (ModuleSnapshot modules(pid); modules.Next();) ++count;
  return count;
}

uint32_t FindModuleBase(uint32_t pid, const char* text) {
  for (ModuleSnapshot modules(pid); modules.Next();) {
    unsigned char path[kPathSize];
    std::snprintf(reinterpret_cast<char*>(path), sizeof path, "%s", modules.Path());
    _mbslwr(path);
    if (_mbsstr(path, reinterpret_cast<const unsigned char*>(text))) return modules.Base();
  }
  return 0;
}
