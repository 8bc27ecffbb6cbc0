#include "scan/module_file.h"

#include <windows.h>

#include <cstdlib>

namespace {

constexpr DWORD kModuleFileFlags = 0x08000027; // sequential scan; read-only, hidden, system, archive

} // namespace

ModuleFile::~ModuleFile() { std::free(data); }

CompareOutcome ReadModuleFile(const char* path, ModuleFile* out) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, kModuleFileFlags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return OutcomeOf(CompareStatus::FileUnreadable);
  DWORD size = GetFileSize(file, nullptr);
  if (size == INVALID_FILE_SIZE) {
    CloseHandle(file);
    return OutcomeOf(CompareStatus::FileUnreadable);
  }
  out->data = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
  if (out->data == nullptr) {
    CloseHandle(file);
    return OutcomeOf(CompareStatus::NoMemory);
  }
  out->size = size;
  DWORD read = 0;
  BOOL ok = ReadFile(file, out->data, size, &read, nullptr);
  CloseHandle(file);
  // A read that delivers less is no file to compare with.
  if (!ok || read != size) {
    CompareOutcome outcome = OutcomeOf(CompareStatus::FileReadShort);
    outcome.delivered = ok ? read : 0;
    outcome.wanted = size;
    return outcome;
  }
  return OutcomeOf(CompareStatus::Compared);
}
