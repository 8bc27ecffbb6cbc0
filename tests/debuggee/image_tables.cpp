#include "image_tables.h"

namespace {

// The loader checked these images; this program reads its own modules only.
template <typename T>
T* At(HMODULE module, uint32_t rva) {
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(module) + rva);
}

const IMAGE_DATA_DIRECTORY& Directory(HMODULE module, int index) {
  auto* dos = At<IMAGE_DOS_HEADER>(module, 0);
  return At<IMAGE_NT_HEADERS>(module, dos->e_lfanew)->OptionalHeader.DataDirectory[index];
}

} // namespace

ImportSlot FindImportSlot(HMODULE module, const std::string& name) {
  const IMAGE_DATA_DIRECTORY& imports = Directory(module, IMAGE_DIRECTORY_ENTRY_IMPORT);
  if (imports.VirtualAddress == 0) return {};
  for (auto* dll = At<IMAGE_IMPORT_DESCRIPTOR>(module, imports.VirtualAddress); dll->Name != 0; ++dll) {
    if (dll->OriginalFirstThunk == 0) continue; // the slots hold addresses now, not names
    auto* lookup = At<IMAGE_THUNK_DATA>(module, dll->OriginalFirstThunk);
    auto* slots = At<uintptr_t>(module, dll->FirstThunk);
    for (size_t i = 0; lookup[i].u1.AddressOfData != 0; ++i) {
      if (IMAGE_SNAP_BY_ORDINAL(lookup[i].u1.Ordinal)) continue;
      auto* byName = At<IMAGE_IMPORT_BY_NAME>(module, lookup[i].u1.AddressOfData);
      if (name == reinterpret_cast<const char*>(byName->Name)) return {&slots[i], At<const char>(module, dll->Name)};
    }
  }
  return {};
}

std::vector<ImportAddressTable> ImportAddressTables(HMODULE module) {
  const IMAGE_DATA_DIRECTORY& imports = Directory(module, IMAGE_DIRECTORY_ENTRY_IMPORT);
  std::vector<ImportAddressTable> tables;
  if (imports.VirtualAddress == 0) return tables;
  for (auto* dll = At<IMAGE_IMPORT_DESCRIPTOR>(module, imports.VirtualAddress); dll->Name != 0; ++dll) {
    auto* slots = At<uintptr_t>(module, dll->FirstThunk);
    uint32_t count = 0;
    while (slots[count] != 0) ++count;
    tables.push_back({slots, count});
  }
  return tables;
}

uint32_t* FindExportEntry(HMODULE module, const std::string& name) {
  const IMAGE_DATA_DIRECTORY& exports = Directory(module, IMAGE_DIRECTORY_ENTRY_EXPORT);
  if (exports.VirtualAddress == 0) return nullptr;
  auto* directory = At<IMAGE_EXPORT_DIRECTORY>(module, exports.VirtualAddress);
  auto* names = At<uint32_t>(module, directory->AddressOfNames);
  auto* ordinals = At<uint16_t>(module, directory->AddressOfNameOrdinals);
  auto* functions = At<uint32_t>(module, directory->AddressOfFunctions);
  for (DWORD i = 0; i < directory->NumberOfNames; ++i) {
    // names[i] pairs with ordinals[i], which indexes the function table directly, without the
    // directory's ordinal base: if names[2] matches and ordinals[2] is 5, the result is
    // &functions[5].
    if (name == At<const char>(module, names[i]))
      return ordinals[i] < directory->NumberOfFunctions ? &functions[ordinals[i]] : nullptr;
  }
  return nullptr;
}

IMAGE_DATA_DIRECTORY ExportDirectory(HMODULE module) { return Directory(module, IMAGE_DIRECTORY_ENTRY_EXPORT); }
