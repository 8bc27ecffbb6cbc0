// The import and export tables of a module loaded in this process, as the loader left them: where
// a hook of those tables writes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

struct ImportSlot {
  uint32_t* slot = nullptr; // null: no import of that name
  std::string dllName;      // as the import directory names the DLL
};

// The import address table slot through which the module calls `name`, imported by name. DLLs
// whose import directory entry keeps no lookup table (the names) are passed over.
ImportSlot FindImportSlot(HMODULE module, const std::string& name);

// The entry of the module's export address table (the function's RVA) that `name` exports, or
// null.
uint32_t* FindExportEntry(HMODULE module, const std::string& name);
