// A module's file, read whole in one read as the comparison reads it.
#pragma once

#include <cstdint>

#include "core/base/byte_view.h"
#include "core/walks/compare_outcome.h"

struct ModuleFile {
  uint8_t* data = nullptr; // zero-filled before the read; released with the object
  uint32_t size = 0;

  ModuleFile() = default;
  ModuleFile(const ModuleFile&) = delete;
  ModuleFile& operator=(const ModuleFile&) = delete;
  ~ModuleFile();

  ByteView View() const { return ByteView{data, size}; }
};

// The module's name as its lines show it: the file name of path.
const char* ModuleFileName(const char* path);

// Reads the file at path into *out; true when the whole file was read. Otherwise *failure is how the
// comparison ends: FileUnreadable, NoMemory or FileReadShort (with the bytes delivered and wanted).
bool ReadModuleFile(const char* path, ModuleFile* out, CompareOutcome* failure);
