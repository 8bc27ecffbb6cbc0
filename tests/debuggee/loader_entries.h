// This process's own loader data: the module list that the loader keeps in the process
// environment block, which a module snapshot of the process taken from outside reads. Editing an
// entry is how a debuggee lies to every such snapshot.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

// A counted UTF-16 text of the loader; the lengths are in bytes.
struct LoaderName {
  uint16_t length;
  uint16_t maximumLength;
  wchar_t* buffer;
};

// One module's entry as the loader lays it out: one record, linked into the load, memory and
// initialisation order lists at once, so one change shows in all three. Its fields are as wide as
// the process's pointers.
struct LoaderEntry {
  LIST_ENTRY inLoadOrder;
  LIST_ENTRY inMemoryOrder;
  LIST_ENTRY inInitializationOrder;
  uintptr_t dllBase;
  uintptr_t entryPoint;
  uint32_t sizeOfImage;
  LoaderName fullName;
  LoaderName baseName;
};
#ifdef _WIN64
static_assert(offsetof(LoaderEntry, dllBase) == 0x30, "the loader's layout");
static_assert(offsetof(LoaderEntry, fullName) == 0x48, "the loader's layout");
static_assert(offsetof(LoaderEntry, baseName) == 0x58, "the loader's layout");
#else
static_assert(offsetof(LoaderEntry, dllBase) == 0x18, "the loader's layout");
static_assert(offsetof(LoaderEntry, fullName) == 0x24, "the loader's layout");
static_assert(offsetof(LoaderEntry, baseName) == 0x2C, "the loader's layout");
#endif

// The entry whose base name is `name` (case ignored), or null.
LoaderEntry* FindLoaderEntry(const std::string& name);

// Points the entry's full and base name at `fileName` in the folder of its full name.
void RenameLoaderEntry(LoaderEntry& entry, const std::string& fileName);

std::string FullName(const LoaderEntry& entry);
