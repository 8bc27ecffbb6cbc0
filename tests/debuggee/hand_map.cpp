#include "hand_map.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "fail.h"
#include "file_swaps.h"
#include "near_memory.h"

namespace {

constexpr uint32_t kPage = 0x1000;

// 0x1234 becomes 0x2000; 0x1000 and 0 stay as they are.
uint32_t PageRoundUp(uint32_t size) { return (size + kPage - 1) & ~(kPage - 1); }

uintptr_t AddressOf(const void* at) { return reinterpret_cast<uintptr_t>(at); }

template <typename T>
T* At(uint8_t* image, uint32_t rva) {
  return reinterpret_cast<T*>(image + rva);
}

IMAGE_NT_HEADERS* Headers(uint8_t* image) {
  return At<IMAGE_NT_HEADERS>(image, reinterpret_cast<IMAGE_DOS_HEADER*>(image)->e_lfanew);
}

void Relocate(uint8_t* image, uintptr_t delta) {
  const IMAGE_DATA_DIRECTORY& directory = Headers(image)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
  for (uint32_t at = 0; at + sizeof(IMAGE_BASE_RELOCATION) <= directory.Size;) {
    auto* block = At<IMAGE_BASE_RELOCATION>(image, directory.VirtualAddress + at);
    if (block->SizeOfBlock < sizeof *block) Fail("a malformed relocation block");
    auto* entries = reinterpret_cast<uint16_t*>(block + 1);
    for (uint32_t i = 0; i < (block->SizeOfBlock - sizeof *block) / 2; ++i)
      if (entries[i] >> 12 == IMAGE_REL_BASED_HIGHLOW)
        *At<uint32_t>(image, block->VirtualAddress + (entries[i] & 0xFFF)) += static_cast<uint32_t>(delta);
      else if (entries[i] >> 12 == IMAGE_REL_BASED_DIR64)
        *At<uint64_t>(image, block->VirtualAddress + (entries[i] & 0xFFF)) += delta;
    at += block->SizeOfBlock;
  }
}

void ResolveImports(uint8_t* image) {
  const IMAGE_DATA_DIRECTORY& directory = Headers(image)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return;
  for (auto* dll = At<IMAGE_IMPORT_DESCRIPTOR>(image, directory.VirtualAddress); dll->Name != 0; ++dll) {
    const char* name = At<const char>(image, dll->Name);
    HMODULE module = LoadLibraryA(name);
    if (module == nullptr) Fail(std::string("cannot load ") + name + " for a DLL mapped by hand");
    auto* lookup = At<IMAGE_THUNK_DATA>(image, dll->OriginalFirstThunk ? dll->OriginalFirstThunk : dll->FirstThunk);
    auto* slots = At<uintptr_t>(image, dll->FirstThunk);
    for (size_t i = 0; lookup[i].u1.AddressOfData != 0; ++i) {
      const char* import =
          IMAGE_SNAP_BY_ORDINAL(lookup[i].u1.Ordinal)
              ? reinterpret_cast<const char*>(static_cast<uintptr_t>(IMAGE_ORDINAL(lookup[i].u1.Ordinal)))
              : reinterpret_cast<const char*>(At<IMAGE_IMPORT_BY_NAME>(image, lookup[i].u1.AddressOfData)->Name);
      FARPROC address = GetProcAddress(module, import);
      if (address == nullptr) Fail(std::string("cannot resolve an import of ") + name);
      slots[i] = AddressOf(reinterpret_cast<void*>(address));
    }
  }
}

uintptr_t Export(uint8_t* image, const std::string& name) {
  const IMAGE_DATA_DIRECTORY& directory = Headers(image)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  auto* exports = At<IMAGE_EXPORT_DIRECTORY>(image, directory.VirtualAddress);
  auto* names = At<uint32_t>(image, exports->AddressOfNames);
  auto* ordinals = At<uint16_t>(image, exports->AddressOfNameOrdinals);
  auto* functions = At<uint32_t>(image, exports->AddressOfFunctions);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i)
    if (name == At<const char>(image, names[i])) return AddressOf(image + functions[ordinals[i]]);
  Fail("a DLL mapped by hand exports no " + name);
}

// The read flag is not consulted, since each of these protections allows reading.
DWORD Protection(DWORD characteristics) {
  const bool execute = characteristics & IMAGE_SCN_MEM_EXECUTE;
  const bool write = characteristics & IMAGE_SCN_MEM_WRITE;
  if (execute) return write ? PAGE_EXECUTE_READWRITE : PAGE_EXECUTE_READ;
  return write ? PAGE_READWRITE : PAGE_READONLY;
}

void Protect(uint8_t* at, uint32_t size, DWORD protection) {
  DWORD old;
  if (!VirtualProtect(at, size, protection, &old)) Fail("cannot protect a section mapped by hand");
}

} // namespace

HandMapped MapByHand(const std::string& path, const std::string& function, HandMapping how, const void* reachFrom) {
  const Bytes file = ReadWholeFile(path);
  auto* fileHeaders = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      file.data() + reinterpret_cast<const IMAGE_DOS_HEADER*>(file.data())->e_lfanew);
  const IMAGE_OPTIONAL_HEADER& optional = fileHeaders->OptionalHeader;
  auto* image = static_cast<uint8_t*>(
      AllocateNear(reachFrom, optional.SizeOfImage, how == HandMapping::ErasedHeaders ? PAGE_READWRITE : PAGE_EXECUTE_READWRITE));
  if (image == nullptr) Fail("cannot allocate memory for a DLL mapped by hand");
  std::memcpy(image, file.data(), optional.SizeOfHeaders);
  IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(Headers(image));
  const uint32_t sectionCount = Headers(image)->FileHeader.NumberOfSections;
  for (uint32_t k = 0; k < sectionCount; ++k)
    if (sections[k].SizeOfRawData > 0)
      std::memcpy(image + sections[k].VirtualAddress, file.data() + sections[k].PointerToRawData,
                  std::min<uint32_t>(sections[k].SizeOfRawData, optional.SizeOfImage - sections[k].VirtualAddress));
  Relocate(image, AddressOf(image) - optional.ImageBase);
  ResolveImports(image);

  HandMapped mapped;
  mapped.base = AddressOf(image);
  mapped.size = optional.SizeOfImage;
  mapped.entry = AddressOf(image + optional.AddressOfEntryPoint);
  mapped.sections = sectionCount;
  mapped.function = Export(image, function);
  for (uint32_t k = 0; k < sectionCount; ++k) {
    if (!(sections[k].Characteristics & IMAGE_SCN_MEM_EXECUTE)) continue;
    if (mapped.code != 0) Fail("a DLL mapped by hand has more than one executable section");
    mapped.code = AddressOf(image + sections[k].VirtualAddress);
    mapped.codeSize = PageRoundUp(sections[k].Misc.VirtualSize);
  }
  if (how == HandMapping::ErasedHeaders) {
    struct Span {
      uint32_t rva, size;
      DWORD protection;
    };
    Span spans[96];
    for (uint32_t k = 0; k < sectionCount && k < 96; ++k)
      spans[k] = {sections[k].VirtualAddress, PageRoundUp(sections[k].Misc.VirtualSize),
                  Protection(sections[k].Characteristics)};
    std::memset(image, 0, kPage);
    Protect(image, kPage, PAGE_READONLY);
    for (uint32_t k = 0; k < sectionCount && k < 96; ++k)
      Protect(image + spans[k].rva, spans[k].size, spans[k].protection);
  }
  if (how == HandMapping::RwxErasedHeaders) std::memset(image, 0, kPage);
  FlushInstructionCache(GetCurrentProcess(), image, optional.SizeOfImage);

  using Entry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
  using Add = int (*)(int, int);
  if (!reinterpret_cast<Entry>(static_cast<uintptr_t>(mapped.entry))(reinterpret_cast<HINSTANCE>(image),
                                                                     DLL_PROCESS_ATTACH, nullptr))
    Fail("the entry point of a DLL mapped by hand refused");
  if (reinterpret_cast<Add>(static_cast<uintptr_t>(mapped.function))(2, 3) != 5)
    Fail("a DLL mapped by hand does not add");
  return mapped;
}
