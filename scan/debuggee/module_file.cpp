/*
 * Reads a module's file into a buffer that ModuleFile owns, and finds the file name within a path.
 * Every failure closes the handle if one was opened, fills *failure and returns false. After a
 * short read the buffer stays with *out until its destructor runs.
 */
#include "scan/debuggee/module_file.h"

#include <windows.h>

#include <mbstring.h>

#include <cstdlib>

namespace {

constexpr DWORD kModuleFileFlags = 0x08000027; // sequential scan; read-only, hidden, system, archive

bool Failed(CompareOutcome* failure, CompareStatus status) {
  *failure = OutcomeOf(status);
  return false;
}

} // namespace

ModuleFile::~ModuleFile() { std::free(data); }

const char* ModuleFileName(const char* path) {
  // The search is by multibyte character: in some code pages the second byte of a character has
  // the backslash's value, and a byte search would cut the name there.
  const unsigned char* slash = _mbsrchr(reinterpret_cast<const unsigned char*>(path), '\\');
  return slash ? reinterpret_cast<const char*>(slash + 1) : path;
}

bool ReadModuleFile(const char* path, ModuleFile* out, CompareOutcome* failure) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, kModuleFileFlags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Failed(failure, CompareStatus::FileUnreadable);
  DWORD size = GetFileSize(file, nullptr);
  if (size == INVALID_FILE_SIZE) {
    CloseHandle(file);
    return Failed(failure, CompareStatus::FileUnreadable);
  }
  // An empty file still gets one byte, so null means only that memory ran out.
  out->data = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
  if (out->data == nullptr) {
    CloseHandle(file);
    return Failed(failure, CompareStatus::NoMemory);
  }
  out->size = size;
  DWORD read = 0;
  BOOL ok = ReadFile(file, out->data, size, &read, nullptr);
  CloseHandle(file);
  // A read that delivers less is no file to compare with.
  if (!ok || read != size) {
    // Failed replaces the whole outcome, so the two counts are filled in after it.
    Failed(failure, CompareStatus::FileReadShort);
    failure->delivered = ok ? read : 0;
    failure->wanted = size;
    return false;
  }
  return true;
}
