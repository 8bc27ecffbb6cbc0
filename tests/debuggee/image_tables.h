// The import and export tables of a module loaded in this process, as the loader left them: where
// a hook of those tables writes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct ImportSlot {
  uintptr_t* slot = nullptr; // null: no import of that name
  std::string dllName;      // as the import directory names the DLL
};

// The import address table slot through which the module calls `name`, imported by name. DLLs
// whose import directory entry keeps no lookup table (the names) are passed over.
ImportSlot FindImportSlot(HMODULE module, const std::string& name);

// The import address table of one DLL the module imports from, up to its terminating zero; its
// slots are as wide as the process's pointers.
struct ImportAddressTable {
  uintptr_t* slots;
  uint32_t count;
};

// Every import address table of the module, in the import directory's order.
std::vector<ImportAddressTable> ImportAddressTables(HMODULE module);

// The entry of the module's export address table (the function's RVA) that `name` exports, or
// null.
uint32_t* FindExportEntry(HMODULE module, const std::string& name);

// Where the module's export directory lies in memory, and its size; size 0 if it has none.
IMAGE_DATA_DIRECTORY ExportDirectory(HMODULE module);
