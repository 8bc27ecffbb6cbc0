// The test debuggee's lies about its modules, seen from outside its process as a debugger sees
// them: a module snapshot, the kernel's view of its memory, the files on disk. Each report line
// must say what really is there.
#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/standin/process/debuggee_process.h"
#include "tests/standin/process/swapped_file_remover.h"

namespace {

using standin::DebuggeeProcess;
using standin::DebuggeeReport;
using standin::SwappedFileRemover;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPage = 0x1000;
constexpr int kLoopSnapshots = 2000; // a bound, not a time: each snapshot reads the whole list

std::string DebuggeeFolder() {
  std::string program = TEST_DEBUGGEE;
  return program.substr(0, program.find_last_of('\\') + 1);
}

std::string Debuggee(const std::string& flags) { return std::string(TEST_DEBUGGEE) + " " + flags; }

std::string FileName(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << path;
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

Bytes ReadMemory(const DebuggeeProcess& debuggee, uint32_t address, uint32_t size) {
  Bytes bytes(size);
  SIZE_T read = 0;
  auto process = reinterpret_cast<HANDLE>(uintptr_t{debuggee.ProcessHandle()});
  EXPECT_TRUE(ReadProcessMemory(process, reinterpret_cast<const void*>(uintptr_t{address}), bytes.data(), size, &read));
  EXPECT_EQ(read, size) << std::hex << address;
  bytes.resize(read);
  return bytes;
}

MEMORY_BASIC_INFORMATION RegionAt(const DebuggeeProcess& debuggee, uint32_t address) {
  auto process = reinterpret_cast<HANDLE>(uintptr_t{debuggee.ProcessHandle()});
  MEMORY_BASIC_INFORMATION region{};
  EXPECT_EQ(VirtualQueryEx(process, reinterpret_cast<const void*>(uintptr_t{address}), &region, sizeof region),
            sizeof region);
  return region;
}

template <typename T>
T At(const Bytes& bytes, size_t offset) {
  T value{};
  if (offset > bytes.size() || bytes.size() - offset < sizeof value) {
    ADD_FAILURE() << "a read at " << offset << " outside " << bytes.size() << " bytes";
    return value;
  }
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// The PE headers of an image, from its file or its memory.
struct Headers {
  IMAGE_NT_HEADERS32 nt;
  std::vector<IMAGE_SECTION_HEADER> sections;
};

Headers HeadersOf(const Bytes& image) {
  Headers headers;
  uint32_t at = At<IMAGE_DOS_HEADER>(image, 0).e_lfanew;
  headers.nt = At<IMAGE_NT_HEADERS32>(image, at);
  size_t table = at + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + headers.nt.FileHeader.SizeOfOptionalHeader;
  for (size_t i = 0; i < headers.nt.FileHeader.NumberOfSections; ++i)
    headers.sections.push_back(At<IMAGE_SECTION_HEADER>(image, table + i * sizeof(IMAGE_SECTION_HEADER)));
  return headers;
}

Headers HeadersInMemory(const DebuggeeProcess& debuggee, uint32_t base) {
  return HeadersOf(ReadMemory(debuggee, base, kPage));
}

// The modules a snapshot of the process lists, as another process takes it; none if it fails.
std::vector<MODULEENTRY32> Snapshot(uint32_t processId) {
  std::vector<MODULEENTRY32> modules;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
  if (snapshot == INVALID_HANDLE_VALUE) return modules;
  MODULEENTRY32 module{};
  module.dwSize = sizeof module;
  for (BOOL more = Module32First(snapshot, &module); more; more = Module32Next(snapshot, &module))
    modules.push_back(module);
  CloseHandle(snapshot);
  return modules;
}

uint32_t Address(const void* at) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at)); }

uint32_t BaseOf(const MODULEENTRY32& module) { return Address(module.modBaseAddr); }

uint32_t FunctionAddress(HMODULE module, const char* name) {
  return Address(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::optional<MODULEENTRY32> ListedAt(const std::vector<MODULEENTRY32>& modules, uint32_t base) {
  for (const MODULEENTRY32& module : modules)
    if (BaseOf(module) == base) return module;
  return std::nullopt;
}

std::optional<MODULEENTRY32> Named(const std::vector<MODULEENTRY32>& modules, const std::string& fileName) {
  for (const MODULEENTRY32& module : modules)
    if (lstrcmpiA(module.szModule, fileName.c_str()) == 0) return module;
  return std::nullopt;
}

bool Lists(const std::vector<MODULEENTRY32>& modules, const std::string& path) {
  return std::any_of(modules.begin(), modules.end(),
                     [&](const MODULEENTRY32& module) { return lstrcmpiA(module.szExePath, path.c_str()) == 0; });
}

// An image mapping that starts at the address.
void ExpectImageAt(const DebuggeeProcess& debuggee, uint32_t base) {
  MEMORY_BASIC_INFORMATION region = RegionAt(debuggee, base);
  EXPECT_EQ(region.Type, static_cast<DWORD>(MEM_IMAGE));
  EXPECT_EQ(region.AllocationBase, reinterpret_cast<void*>(uintptr_t{base}));
}

struct ListLie {
  const char* name;
  const char* flags;
  uint32_t baseDelta;   // from the image's base
  uint32_t size;        // 0: the image's own
  const char* fileName; // null: the file's own
};

class LoaderListLies : public testing::TestWithParam<ListLie> {};

TEST_P(LoaderListLies, AreWhatASnapshotLists) {
  const ListLie& lie = GetParam();
  DebuggeeProcess debuggee(Debuggee(lie.flags));
  const DebuggeeReport& report = debuggee.Report();
  ASSERT_EQ(report.listedEntries.size(), 1u);
  const DebuggeeReport::ListedEntry& entry = report.listedEntries[0];

  ExpectImageAt(debuggee, entry.image); // the module itself stays where it is
  EXPECT_EQ(entry.base, entry.image + lie.baseDelta);
  const uint32_t imageSize = HeadersInMemory(debuggee, entry.image).nt.OptionalHeader.SizeOfImage;
  EXPECT_EQ(entry.size, lie.size != 0 ? lie.size : imageSize);
  if (lie.fileName != nullptr) {
    EXPECT_EQ(FileName(entry.path), lie.fileName);
    EXPECT_FALSE(FileExists(entry.path)) << entry.path;
  } else {
    EXPECT_TRUE(FileExists(entry.path)) << entry.path;
  }

  std::vector<MODULEENTRY32> modules = Snapshot(debuggee.ProcessId());
  std::optional<MODULEENTRY32> listed = ListedAt(modules, entry.base);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->modBaseSize, entry.size);
  EXPECT_EQ(std::string(listed->szExePath), entry.path);
  EXPECT_EQ(std::string(listed->szModule), FileName(entry.path));
  if (lie.baseDelta != 0) {
    EXPECT_FALSE(ListedAt(modules, entry.image).has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, LoaderListLies,
    testing::Values(ListLie{"MovedBase", "--list-base zlib1.dll 0x1000", 0x1000, 0, nullptr},
                    ListLie{"HugeMainModule", "--list-size test_debuggee.exe 0x7FFF0000", 0, 0x7FFF0000, nullptr},
                    ListLie{"RenamedToNoFile", "--list-rename zlib1.dll renamed.dll", 0, 0, "renamed.dll"},
                    // one whose importer is the program
                    ListLie{"ImportedDllRenamed", "--list-rename msvcrt.dll renamed.dll", 0, 0, "renamed.dll"}),
    [](const testing::TestParamInfo<ListLie>& info) { return std::string(info.param.name); });

struct FileSwap {
  const char* kind;
  const char* flags;
};

class SwappedFiles : public testing::TestWithParam<FileSwap> {};

TEST_P(SwappedFiles, StandWhereTheLoadedCopyWas) {
  const FileSwap& swap = GetParam();
  SwappedFileRemover remover;
  DebuggeeProcess debuggee(Debuggee(swap.flags));
  const DebuggeeReport& report = debuggee.Report();
  ASSERT_EQ(report.swappedFiles.size(), 1u);
  const std::string path = remover.path = report.swappedFiles[0].path;
  EXPECT_EQ(report.swappedFiles[0].kind, swap.kind);
  ASSERT_EQ(report.otherModules.size(), 1u);
  const uint32_t base = report.otherModules[0].base;
  EXPECT_EQ(report.otherModules[0].path, path);
  EXPECT_EQ(FileName(path), "zlib1copy.dll");
  EXPECT_NE(path.substr(0, path.size() - FileName(path).size()), DebuggeeFolder()); // a folder of its own

  std::optional<MODULEENTRY32> listed = ListedAt(Snapshot(debuggee.ProcessId()), base);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(std::string(listed->szExePath), path);
  ExpectImageAt(debuggee, base);

  const Bytes zlib = ReadFileBytes(DebuggeeFolder() + "zlib1.dll");
  const Bytes file = ReadFileBytes(path);
  EXPECT_EQ(ReadFileBytes(path + ".loaded"), zlib); // the loaded copy, moved aside
  const Headers memory = HeadersInMemory(debuggee, base);
  ASSERT_FALSE(memory.sections.empty());
  const std::string kind = swap.kind;
  if (kind == "other") {
    EXPECT_EQ(file, ReadFileBytes(DebuggeeFolder() + "twosect.dll"));
  } else if (kind == "rebuilt") {
    ASSERT_EQ(file.size(), zlib.size());
    Headers rebuilt = HeadersOf(file);
    EXPECT_EQ(rebuilt.nt.FileHeader.TimeDateStamp, memory.nt.FileHeader.TimeDateStamp + 1);
    ASSERT_EQ(rebuilt.sections.size(), memory.sections.size());
    EXPECT_EQ(rebuilt.sections[0].Misc.VirtualSize, memory.sections[0].Misc.VirtualSize - 0x10);
    EXPECT_EQ(rebuilt.nt.OptionalHeader.SizeOfImage, memory.nt.OptionalHeader.SizeOfImage);
  } else {
    ASSERT_EQ(file.size(), memory.nt.OptionalHeader.SizeOfHeaders);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), zlib.begin()));
    const std::vector<IMAGE_SECTION_HEADER> sections = HeadersOf(file).sections;
    for (size_t i = 0; i < sections.size(); ++i) // their data lies outside
      EXPECT_TRUE(sections[i].SizeOfRawData == 0 || sections[i].PointerToRawData >= file.size()) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SwappedFiles,
                         testing::Values(FileSwap{"other", "--replace-file other"},
                                         FileSwap{"rebuilt", "--replace-file rebuilt"},
                                         FileSwap{"headers", "--headers-only"}),
                         [](const testing::TestParamInfo<FileSwap>& info) { return std::string(info.param.kind); });

TEST(HostileDebuggee, LoadLoopLoadsAndUnloads) {
  DebuggeeProcess debuggee(Debuggee("--load-loop twosect.dll"));
  ASSERT_EQ(debuggee.Report().loadLoops.size(), 1u);
  const std::string path = debuggee.Report().loadLoops[0];
  EXPECT_EQ(path, DebuggeeFolder() + "twosect.dll");

  // Under Wine one snapshot in twenty or so, taken while the list changes, lists garbage: entries
  // without a path, or hundreds of them. Only whole ones count.
  bool seenLoaded = false, seenUnloaded = false;
  for (int i = 0; i < kLoopSnapshots && !(seenLoaded && seenUnloaded); ++i) {
    std::vector<MODULEENTRY32> modules = Snapshot(debuggee.ProcessId());
    bool whole = Lists(modules, DebuggeeFolder() + "zlib1.dll") &&
                 std::none_of(modules.begin(), modules.end(), [](const MODULEENTRY32& module) {
                   return std::strchr(module.szExePath, '\\') == nullptr;
                 });
    if (whole) (Lists(modules, path) ? seenLoaded : seenUnloaded) = true;
  }
  EXPECT_TRUE(seenLoaded);
  EXPECT_TRUE(seenUnloaded);
}

TEST(HostileDebuggee, ExportDirectoryIsNoAccess) {
  DebuggeeProcess debuggee(Debuggee("--export-unreadable"));
  const DebuggeeReport& report = debuggee.Report();
  const IMAGE_DATA_DIRECTORY exports =
      HeadersInMemory(debuggee, report.moduleBase).nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  ASSERT_NE(exports.Size, 0u);
  const uint32_t first = (report.moduleBase + exports.VirtualAddress) & ~(kPage - 1);
  const uint32_t end = report.moduleBase + exports.VirtualAddress + exports.Size;

  std::vector<uint32_t> pages;
  for (uint32_t page = first; page < end; page += kPage) pages.push_back(page);
  EXPECT_EQ(report.noAccessPages, pages);
  for (uint32_t page : pages) EXPECT_EQ(RegionAt(debuggee, page).Protect, static_cast<DWORD>(PAGE_NOACCESS));
  EXPECT_NE(RegionAt(debuggee, first - kPage).Protect, static_cast<DWORD>(PAGE_NOACCESS));
}

TEST(HostileDebuggee, CodeZeroedAtAnExport) {
  DebuggeeProcess debuggee(Debuggee("--zero-code crc32 66"));
  const DebuggeeReport& report = debuggee.Report();
  ASSERT_EQ(report.patches.size(), 1u);
  const DebuggeeReport::Patch& patch = report.patches[0];
  EXPECT_EQ(patch.after, Bytes(66, 0x00));
  EXPECT_NE(patch.before, patch.after);
  EXPECT_EQ(ReadMemory(debuggee, patch.address, 66), patch.after);

  HMODULE zlib = LoadLibraryA((DebuggeeFolder() + "zlib1.dll").c_str()); // where crc32 lies in it
  ASSERT_NE(zlib, nullptr);
  EXPECT_EQ(patch.address - report.moduleBase, FunctionAddress(zlib, "crc32") - Address(zlib));
  FreeLibrary(zlib);
}

// The slots of the import address table the module's one import descriptor names, from memory.
std::vector<uint32_t> SlotsInMemory(const DebuggeeProcess& debuggee, uint32_t base, uint32_t count) {
  const IMAGE_DATA_DIRECTORY imports =
      HeadersInMemory(debuggee, base).nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  Bytes descriptors = ReadMemory(debuggee, base + imports.VirtualAddress, 2 * sizeof(IMAGE_IMPORT_DESCRIPTOR));
  EXPECT_EQ(At<IMAGE_IMPORT_DESCRIPTOR>(descriptors, sizeof(IMAGE_IMPORT_DESCRIPTOR)).Name, 0u); // one only
  Bytes slots = ReadMemory(debuggee, base + At<IMAGE_IMPORT_DESCRIPTOR>(descriptors, 0).FirstThunk, (count + 1) * 4);
  std::vector<uint32_t> values(count + 1);
  std::memcpy(values.data(), slots.data(), std::min(slots.size(), values.size() * 4));
  return values;
}

TEST(HostileDebuggee, EverySlotOfTheHugeImportTableLeadsToTheDetour) {
  constexpr uint32_t kSlots = 65536;
  DebuggeeProcess debuggee(Debuggee("--load manyslots.dll --iat-all manyslots.dll"));
  const DebuggeeReport& report = debuggee.Report();
  ASSERT_EQ(report.otherModules.size(), 1u);
  EXPECT_EQ(report.otherModules[0].path, DebuggeeFolder() + "manyslots.dll");
  ASSERT_EQ(report.redirectedSlots.size(), 1u);
  const DebuggeeReport::RedirectedSlots& redirected = report.redirectedSlots[0];
  EXPECT_EQ(redirected.moduleBase, report.otherModules[0].base);
  EXPECT_EQ(redirected.count, kSlots);
  std::optional<MODULEENTRY32> program = Named(Snapshot(debuggee.ProcessId()), "test_debuggee.exe");
  ASSERT_TRUE(program.has_value());
  EXPECT_LT(redirected.value - BaseOf(*program), program->modBaseSize); // HookDetour, in the program

  std::vector<uint32_t> slots = SlotsInMemory(debuggee, redirected.moduleBase, kSlots);
  EXPECT_EQ(std::count(slots.begin(), slots.end(), redirected.value), static_cast<ptrdiff_t>(kSlots));
  EXPECT_EQ(slots.back(), 0u);
}

// The file offset of an RVA in a file's sections; 0 if none holds it.
uint32_t FileOffset(const Headers& headers, uint32_t rva) {
  for (const IMAGE_SECTION_HEADER& section : headers.sections)
    if (rva >= section.VirtualAddress && rva - section.VirtualAddress < section.SizeOfRawData)
      return rva - section.VirtualAddress + section.PointerToRawData;
  return 0;
}

struct NameAtTheEnd {
  const char* dll;
  size_t nameSize;
  bool bound; // to KERNEL32.dll!GetTickCount; else to a stub of Wine's loader, there being no such function
};

class ImportNamesAtTheEnd : public testing::TestWithParam<NameAtTheEnd> {};

TEST_P(ImportNamesAtTheEnd, RunWithoutTerminatorYetLoad) {
  const NameAtTheEnd& dll = GetParam();
  DebuggeeProcess debuggee(Debuggee(std::string("--load ") + dll.dll));
  const DebuggeeReport& report = debuggee.Report();
  ASSERT_EQ(report.otherModules.size(), 1u);
  const Bytes file = ReadFileBytes(report.otherModules[0].path);
  const Headers headers = HeadersOf(file);

  const IMAGE_DATA_DIRECTORY& imports = headers.nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  const uint32_t descriptor = FileOffset(headers, imports.VirtualAddress);
  ASSERT_NE(descriptor, 0u);
  const uint32_t lookup = FileOffset(headers, At<IMAGE_IMPORT_DESCRIPTOR>(file, descriptor).OriginalFirstThunk);
  ASSERT_NE(lookup, 0u);
  const uint32_t byName = FileOffset(headers, At<uint32_t>(file, lookup));
  ASSERT_NE(byName, 0u);
  ASSERT_EQ(byName + 2 + dll.nameSize, file.size()); // the hint, then the name up to the file's end
  const std::string name(file.begin() + byName + 2, file.end());
  EXPECT_EQ(name.rfind("GetTickCount", 0), 0u);
  EXPECT_EQ(name.find('\0'), std::string::npos);

  // The loader found the name's end in memory, where the section goes on in zeros.
  const uint32_t getTickCount = FunctionAddress(GetModuleHandleA("kernel32.dll"), "GetTickCount");
  const std::vector<uint32_t> slots = SlotsInMemory(debuggee, report.otherModules[0].base, 1);
  EXPECT_EQ(slots[0] == getTickCount, dll.bound);
  EXPECT_NE(slots[0], 0u);
  EXPECT_EQ(slots[1], 0u);
}

INSTANTIATE_TEST_SUITE_P(Dlls, ImportNamesAtTheEnd,
                         testing::Values(NameAtTheEnd{"nameatend.dll", 12, true},
                                         NameAtTheEnd{"longnameatend.dll", 300, false}),
                         [](const testing::TestParamInfo<NameAtTheEnd>& info) {
                           std::string dll = info.param.dll;
                           return dll.substr(0, dll.find('.'));
                         });

// Code that no module list holds, as a debugger sees it from outside the process: the kernel's
// view of its memory, what the memory holds, and the snapshot that does not list it.

uint32_t HandmapAddRva() {
  HMODULE handmap = LoadLibraryA((DebuggeeFolder() + "handmap.dll").c_str());
  EXPECT_NE(handmap, nullptr);
  const uint32_t rva = FunctionAddress(handmap, "HandmapAdd") - Address(handmap);
  FreeLibrary(handmap);
  return rva;
}

const DebuggeeReport::Implant& OnlyImplant(const DebuggeeReport& report, const char* kind) {
  EXPECT_EQ(report.implants.size(), 1u);
  if (report.implants.empty()) throw std::runtime_error("no implant reported");
  EXPECT_EQ(report.implants[0].kind, kind);
  return report.implants[0];
}

void ExpectUnlisted(const DebuggeeProcess& debuggee, uint32_t base) {
  const std::vector<MODULEENTRY32> modules = Snapshot(debuggee.ProcessId());
  ASSERT_TRUE(Named(modules, "zlib1.dll").has_value()); // a whole snapshot
  EXPECT_FALSE(ListedAt(modules, base).has_value());
  EXPECT_FALSE(Named(modules, "handmap.dll").has_value());
}

void ExpectRegion(const MEMORY_BASIC_INFORMATION& region, uint32_t allocation, DWORD type, DWORD protect,
                  DWORD allocationProtect) {
  EXPECT_EQ(region.State, static_cast<DWORD>(MEM_COMMIT));
  EXPECT_EQ(region.AllocationBase, reinterpret_cast<void*>(uintptr_t{allocation}));
  EXPECT_EQ(region.Type, type);
  EXPECT_EQ(region.Protect, protect);
  EXPECT_EQ(region.AllocationProtect, allocationProtect);
}

TEST(Implants, ADllMappedByHandLiesWholeInMemoryOfItsOwn) {
  DebuggeeProcess debuggee(Debuggee("--map-by-hand"));
  const DebuggeeReport::Implant& mapped = OnlyImplant(debuggee.Report(), "handmap");
  EXPECT_EQ(mapped.base, mapped.image);
  EXPECT_EQ(mapped.path, DebuggeeFolder() + "handmap.dll");
  const MEMORY_BASIC_INFORMATION region = RegionAt(debuggee, mapped.base);
  ExpectRegion(region, mapped.base, MEM_PRIVATE, PAGE_EXECUTE_READWRITE, PAGE_EXECUTE_READWRITE);
  EXPECT_EQ(region.RegionSize, mapped.size);
  const Headers headers = HeadersInMemory(debuggee, mapped.base);
  EXPECT_EQ(headers.nt.Signature, static_cast<DWORD>(IMAGE_NT_SIGNATURE));
  EXPECT_EQ(headers.nt.FileHeader.NumberOfSections, mapped.sections);
  EXPECT_EQ(mapped.entry, mapped.base + headers.nt.OptionalHeader.AddressOfEntryPoint);
  EXPECT_EQ(mapped.size, (headers.nt.OptionalHeader.SizeOfImage + kPage - 1) & ~(kPage - 1));
  EXPECT_EQ(mapped.target, mapped.base + HandmapAddRva());
  ExpectUnlisted(debuggee, mapped.base);
}

TEST(Implants, ADllMappedByHandWithItsHeadersErasedKeepsOnlyItsCodeExecutable) {
  DebuggeeProcess debuggee(Debuggee("--map-by-hand-erased"));
  const DebuggeeReport::Implant& mapped = OnlyImplant(debuggee.Report(), "erased");
  EXPECT_EQ(ReadMemory(debuggee, mapped.image, kPage), Bytes(kPage, 0));
  ExpectRegion(RegionAt(debuggee, mapped.image), mapped.image, MEM_PRIVATE, PAGE_READONLY, PAGE_READWRITE);
  const MEMORY_BASIC_INFORMATION code = RegionAt(debuggee, mapped.base);
  ExpectRegion(code, mapped.image, MEM_PRIVATE, PAGE_EXECUTE_READ, PAGE_READWRITE);
  EXPECT_EQ(code.BaseAddress, reinterpret_cast<void*>(uintptr_t{mapped.base}));
  EXPECT_EQ(code.RegionSize, mapped.size);
  EXPECT_NE(RegionAt(debuggee, mapped.base + mapped.size).Protect & 0xF0, static_cast<DWORD>(PAGE_EXECUTE_READ));
  EXPECT_EQ(mapped.target, mapped.image + HandmapAddRva());
  ExpectUnlisted(debuggee, mapped.image);
}

TEST(Implants, AnUnlinkedDllStaysMappedWhereNoSnapshotListsIt) {
  DebuggeeProcess debuggee(Debuggee("--unlink"));
  const DebuggeeReport::Implant& unlinked = OnlyImplant(debuggee.Report(), "unlinked");
  EXPECT_EQ(unlinked.path, DebuggeeFolder() + "handmap.dll");
  ExpectImageAt(debuggee, unlinked.base);
  const Headers headers = HeadersInMemory(debuggee, unlinked.base);
  EXPECT_EQ(unlinked.size, (headers.nt.OptionalHeader.SizeOfImage + kPage - 1) & ~(kPage - 1));
  EXPECT_EQ(unlinked.target, unlinked.base + HandmapAddRva());
  ExpectUnlisted(debuggee, unlinked.base);
}

TEST(Implants, AThreadRunsInMemoryOfItsOwn) {
  DebuggeeProcess debuggee(Debuggee("--rwx-thread"));
  const DebuggeeReport::Implant& thread = OnlyImplant(debuggee.Report(), "thread");
  ExpectRegion(RegionAt(debuggee, thread.base), thread.base, MEM_PRIVATE, PAGE_EXECUTE_READWRITE,
               PAGE_EXECUTE_READWRITE);
  const uint32_t sleep = FunctionAddress(GetModuleHandleA("kernel32.dll"), "Sleep");
  Bytes loop = {0x90, 0x6A, 0xFF, 0xB8, 0, 0, 0, 0, 0xFF, 0xD0, 0xEB, 0xF5};
  std::memcpy(&loop[4], &sleep, sizeof sleep);
  EXPECT_EQ(ReadMemory(debuggee, thread.base, static_cast<uint32_t>(loop.size())), loop);
  EXPECT_EQ(thread.target, thread.base);
}

TEST(Implants, JumpsLeadIntoEach) {
  DebuggeeProcess debuggee(
      Debuggee("--map-by-hand --map-by-hand-erased --unlink --rwx-thread "
               "--jump-into deflate handmap --jump-into inflate erased "
               "--jump-into crc32 unlinked --jump-into compress2 thread"));
  const DebuggeeReport& report = debuggee.Report();
  ASSERT_EQ(report.implants.size(), 4u);
  ASSERT_EQ(report.hooks.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(report.implants[i].kind);
    EXPECT_EQ(report.hooks[i].destination, report.implants[i].target);
    const Bytes jump = ReadMemory(debuggee, report.hooks[i].address, 5);
    ASSERT_EQ(jump.size(), 5u);
    EXPECT_EQ(jump[0], 0xE9);
    EXPECT_EQ(report.hooks[i].address + 5 + At<uint32_t>(jump, 1), report.implants[i].target);
  }
}

} // namespace
