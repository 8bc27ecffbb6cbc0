#include "scan/module_list.h"

#include <windows.h>
#include <mbstring.h>
#include <tlhelp32.h>

int32_t CountModules(uint32_t pid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  MODULEENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  int32_t count = 0;
  for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry))
    ++count;
  CloseHandle(snapshot);
  return count;
}

uint32_t FindModuleBase(uint32_t pid, const char* text) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  MODULEENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  uint32_t base = 0;
  for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
    auto* path = reinterpret_cast<unsigned char*>(entry.szExePath);
    _mbslwr(path);
    if (_mbsstr(path, reinterpret_cast<const unsigned char*>(text))) {
      base = reinterpret_cast<uintptr_t>(entry.modBaseAddr);
      break;
    }
  }
  CloseHandle(snapshot);
  return base;
}
