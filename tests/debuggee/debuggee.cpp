// A debuggee for the stand-in host: loads Debian's zlib1.dll from its own folder, hooks and patches
// it (and its own import table, and the project's twosect.dll) in its own memory as the flags ask,
// tells the lies of a hostile process about its modules (its loader list, its files on disk) as
// they ask, in their order, reports what it did on standard output, then waits to be killed.
//
//   test_debuggee.exe [--elsewhere] [FLAG VALUE...]... [--on-signal ACTION]
//
// F is a function zlib1.dll exports. Every hook leads to HookDetour, a function of this program,
// unless said otherwise; "memory of its own" is a page it allocates (private, PAGE_EXECUTE_READWRITE)
// that starts with a jump (E9 rel32) to HookDetour. DLL is a file name beside this program or a
// full path; MODULE is a loaded module's file name (zlib1.dll, test_debuggee.exe...).
//   --elsewhere   load zlib1.dll at another base than the one it would get (its range is reserved)
//   --jump F      a 5-byte jump (E9 rel32) over the first bytes of F, the way an inline hook does
//   --jump-to F MODULE!EXPORT  the same jump, to that export of a DLL (loaded now if it is not yet);
//                 the export must lie in that DLL, not be forwarded elsewhere
//   --push-ret F  PUSH imm32 / RETN (68 imm32 C3) into memory of its own
//   --jump-ptr F  JMP [abs32] (FF 25 abs32) through a variable of this program that holds HookDetour
//                 (in 64-bit code out of reach of it, through a copy in data of its own near F)
//   --mov-jmp F   MOV EAX,imm32 / JMP EAX (B8 imm32 FF E0)
//   --hot-patch F a jump (E9 rel32) over the 5 bytes before F, and a short jump back to it (EB F9)
//                 over F's first two
//   --ret F       RETN (C3) over F's first byte
//   --variant NAME F TO  the hook variant NAME (hook_variants.cpp: jmp, call, push-ret, mov-jmp-eax,
//                 hot-patch, lea-jmp-eax, xor-jz, lea-add-call...) over F, leading to TO: detour
//                 (HookDetour), alloc (memory of its own) or MODULE!EXPORT; a hook line only for the
//                 variants whose bytes determine it, a pointer line first for those that store
//   --poke F+N    change the one byte N bytes into F (never to 0)
//   --zero F+N    set the byte N bytes into F to 0 (it must not be 0 already)
//   --int3 F+N    set the byte N bytes into F to INT3 (CC; it must not be CC already)
//   --zero-code F N  set the first N bytes of F to 0 (some may be 0 already)
//   --noaccess F  make the page that holds F PAGE_NOACCESS (later patches of it still go in, and it
//                 stays so)
//   --noaccess-headers  the same for zlib1.dll's headers' page; last, since the loader reads them
//   --iat-own IMPORT    point this program's import address table slot of IMPORT (imported by
//                 name) at HookDetour; the program must not call IMPORT afterwards (for example
//                 IsDebuggerPresent or OutputDebugStringA; it still calls printf, FreeLibrary,
//                 GetModuleFileNameA, GetProcAddress, LoadLibraryA, Sleep, WaitForSingleObject...)
//   --iat-alloc IMPORT  the same, to memory of its own
//   --iat-all MODULE    point every import address table slot of MODULE at HookDetour; not this
//                 program's own, which it still calls through, nor a DLL whose code runs later
//   --eat F       point zlib1.dll's export address table entry of F at memory of its own (later
//                 flags naming F then find that memory)
//   --eat-zero F  set zlib1.dll's export address table entry of F to 0, as Wine's loader leaves a
//                 forwarder to a module it cannot load (F must not be forwarded)
//   --export-unreadable  make the pages of zlib1.dll's export directory PAGE_NOACCESS; later flags
//                 must not name a function of zlib1.dll (finding one reads that directory)
//   --load-twosect  load twosect.dll from its own folder
//   --load DLL    load DLL: for example manyslots.dll (one import descriptor of 65,536 slots, all
//                 KERNEL32.dll!GetTickCount), nameatend.dll (its one import name, GetTickCount, the
//                 last bytes of its file, has no terminating zero there) or longnameatend.dll (the
//                 same with a name of 300 characters, which Wine binds to a stub), all written out
//                 by import_image.S
//   --patch-itext a 5-byte jump (E9 rel32) over the first bytes of twosect.dll's ItextAdd, which
//                 lies in its read-only code section .itext (loads twosect.dll if it is not yet)
//   --list-base MODULE DELTA   add DELTA to the base (DllBase) in MODULE's entry of this process's
//                 loader list; the image stays where it is. A module snapshot taken from another
//                 process walks that list (in load order) and takes each entry's base, size and
//                 names as they stand. The loader then no longer finds the module by its handle:
//                 later flags must not name it, and --on-signal unload cannot unload it
//   --list-size MODULE SIZE    set the size of the image (SizeOfImage) in MODULE's loader entry
//   --list-rename MODULE NAME  point the entry's full and base name at NAME in its folder, where
//                 no file of that name may be; later flags name the module by NAME. For a DLL this
//                 program imports from, msvcrt.dll or kernel32.dll
//   --replace-file KIND   load a copy of zlib1.dll, zlib1copy.dll, from a folder of its own in the
//                 temporary folder, then put other bytes where the copy was while it stays loaded
//                 (the copy itself moves aside to zlib1copy.dll.loaded): KIND other = twosect.dll,
//                 rebuilt = zlib1.dll as from another build (time stamp + 1, first section's
//                 VirtualSize - 0x10), relinked = zlib1.dll of the same section table and size,
//                 its time stamp + 1, entry point + 3, 16 code bytes and its export zlibVersion
//                 other, after zimport.dll, which imports zlibVersion from the copy, was loaded
//   --headers-only  the same with the copy's headers alone (its first SizeOfHeaders bytes)
//   --load-system-dlls  load 18 DLLs of the system folder (user32.dll, ole32.dll, shell32.dll...):
//                 with what they load, a process of 36 modules under Wine 8 with a display (the
//                 tests'), as large programs are
//   --load-loop DLL  a thread that loads and unloads DLL for the rest of the process's life; no
//                 one else may load DLL, or it would stay loaded
//   --map-by-hand handmap.dll, a DLL of the project's own beside this program, mapped by this
//                 program into one allocation of its own (PAGE_EXECUTE_READWRITE): sections copied,
//                 relocated, imports resolved, entry point and HandmapAdd called; never given to the
//                 loader
//   --map-by-hand-erased  the same into memory allocated PAGE_READWRITE, each section then given
//                 its protection, and the headers' page zeroed and made read-only
//   --unlink      load handmap.dll, then take its entry out of the loader's load-order list, the
//                 list a module snapshot taken from outside walks (under Wine); its image stays
//   --map-by-hand-rwx-erased  as --map-by-hand, and the headers' page then zeroed
//   --rwx-thread  a thread running in memory of its own (PAGE_EXECUTE_READWRITE): NOP, then
//                 Sleep(INFINITE) in a loop
//   --rwx-thread-past-zeros  the same, its code 0x800 bytes into the memory, behind zeros
//   --jump-into F IMPLANT  a 5-byte jump over the first bytes of F to the code the last flag of
//                 IMPLANT (handmap, erased, rwxerased, unlinked, thread, zerothread) put in place: HandmapAdd of that
//                 copy of handmap.dll, or the thread's code
//   --on-signal A once the event DebuggeeSignalName(its process id) is set, unload zlib1.dll
//                 (A = unload) or end the process (A = exit); the event exists before "ready"
//
// Built 64-bit, it writes 64-bit code: --push-ret PUSH imm32 / MOV DWORD [RSP+4],imm32 / RETN,
// --jump-ptr JMP [RIP+disp32], --mov-jmp MOV RAX,imm64 / JMP RAX, the thread's code calls Sleep
// through RAX, and --variant takes the 64-bit variants (hook_variants.cpp). Memory of its own and
// DLLs mapped by hand lie within 2 GB above zlib1.dll, so a 5-byte jump reaches them; a jump whose
// destination lies farther (kernel32.dll, zlib1.dll moved by --elsewhere) leads to memory of its
// own near the patch, that jumps on (FF 25 00000000 + the 8-byte address), as 64-bit hooks relay;
// a variant of rel32 to such a destination fails. Addresses are reported in all their digits.
//
// Report, hexadecimal, one line each:
//   start BASE PATH               each module the process held when main began, first
//   module BASE PATH              zlib1.dll
//   patch ADDRESS BEFORE AFTER    bytes changed in code (the two of a hot patch: the jump first)
//   hook ADDRESS DESTINATION      where the code patched at ADDRESS (a function's start) leads,
//                                 after its patch lines
//   alloc ADDRESS SIZE            memory of its own, before the line that points at it
//   pointer ADDRESS VALUE         the variable a JMP [abs32] reads, before its patch line
//   noaccess PAGE                 a page made PAGE_NOACCESS
//   iat SLOT BEFORE AFTER DLL!IMPORT   an import address table slot changed
//   slots BASE COUNT VALUE        the COUNT import address table slots of the module at BASE all
//                                 hold VALUE now
//   eat ENTRY BEFORE AFTER DESTINATION an export address table entry (RVAs) changed; DESTINATION
//                                 is zlib1.dll's base + AFTER (mod 2^32)
//   loaded BASE PATH              another DLL loaded: twosect.dll, DLL, a copy of zlib1.dll, the
//                                 system's
//   listed IMAGE BASE SIZE PATH   the loader entry of the image at IMAGE as it now reads
//   file KIND PATH                the file at PATH, loaded, is now KIND (other, rebuilt, relinked, headers)
//   loop PATH                     the thread that loads and unloads PATH runs
//   implant KIND BASE SIZE IMAGE ENTRY SECTIONS TARGET PATH   code no listed module accounts for
//                                 (KIND handmap, erased, unlinked, thread): the executable memory
//                                 BASE, SIZE bytes, that holds it; the image at IMAGE, its entry
//                                 point and section count (0 for the thread); where --jump-into
//                                 leads; the DLL's file ("-" for the thread)
//   ready
// On failure "error: ..." and exit code 1.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "debuggee_signal.h"
#include "fail.h"
#include "file_swaps.h"
#include "hand_map.h"
#include "hook_variants.h"
#include "image_tables.h"
#include "loader_entries.h"
#include "near_memory.h"

namespace {

constexpr char kModuleName[] = "zlib1.dll";
constexpr char kTwoSectName[] = "twosect.dll";
constexpr char kHandMapName[] = "handmap.dll";
constexpr char kHandMapFunction[] = "HandmapAdd";
// Wine hands back a loaded module of the same file name, whatever the folder: the copy needs its own.
constexpr char kCopyName[] = "zlib1copy.dll";
// Imports zlibVersion from kCopyName.
constexpr char kZimportName[] = "zimport.dll";
constexpr size_t kJumpSize = 5;
constexpr size_t kJumpPointerSize = 6; // FF 25 disp32
constexpr uint32_t kOwnMemorySize = 0x1000;
constexpr uint32_t kZeroLead = 0x800; // --rwx-thread-past-zeros

// Where the hooks lead; never called.
extern "C" __attribute__((noinline, used)) int HookDetour() { return 0; }

// What a JMP [abs32] hook reads.
void* volatile g_detourPointer = reinterpret_cast<void*>(&HookDetour);

// An address in the report: all its digits, at least 8 (as a 32-bit build writes them all).
#define ADDR "%08llX"
unsigned long long Addr(uintptr_t address) { return address; }

uintptr_t AddressOf(const volatile void* at) { return reinterpret_cast<uintptr_t>(at); }

// Where memory of its own goes: within a jump's reach of zlib1.dll, which the hooks patch.
const void* g_near = nullptr;

uintptr_t Detour() { return AddressOf(reinterpret_cast<void*>(&HookDetour)); }

std::string BesideThisProgram(const char* name) {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) Fail("cannot find this program's folder");
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of('\\') + 1) + name;
}

HMODULE Load(const std::string& path) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) Fail("cannot load " + path);
  return module;
}

uint32_t ImageSize(HMODULE module) {
  auto* image = reinterpret_cast<uint8_t*>(module);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(image + reinterpret_cast<IMAGE_DOS_HEADER*>(image)->e_lfanew);
  return nt->OptionalHeader.SizeOfImage;
}

// Loads the module once to learn where it goes, reserves that range, and loads it again.
HMODULE LoadElsewhere(const std::string& path) {
  HMODULE first = Load(path);
  SIZE_T size = ImageSize(first);
  FreeLibrary(first);
  if (VirtualAlloc(first, size, MEM_RESERVE, PAGE_NOACCESS) == nullptr) Fail("cannot reserve the module's range");
  HMODULE moved = Load(path);
  if (moved == first) Fail("the module was loaded at its old base again");
  return moved;
}

// What the loader had mapped before this program did anything: the modules a debugger learns of
// at the process's start.
void PrintStartModules() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  if (snapshot == INVALID_HANDLE_VALUE) Fail("cannot list this process's modules");
  MODULEENTRY32 module{};
  module.dwSize = sizeof module;
  for (BOOL more = Module32First(snapshot, &module); more; more = Module32Next(snapshot, &module))
    std::printf("start " ADDR " %s\n", Addr(AddressOf(module.modBaseAddr)), module.szExePath);
  CloseHandle(snapshot);
}

void PrintModule(const char* kind, HMODULE module) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(module, path, sizeof path);
  std::printf("%s " ADDR " %s\n", kind, Addr(AddressOf(module)), path);
}

uint8_t* Function(HMODULE module, const std::string& name) {
  void* address = reinterpret_cast<void*>(GetProcAddress(module, name.c_str()));
  if (address == nullptr) Fail("no export " + name);
  return static_cast<uint8_t*>(address);
}

// FUNCTION+OFFSET
uint8_t* Place(HMODULE module, const std::string& place) {
  size_t plus = place.find('+');
  if (plus == std::string::npos) Fail("a place is FUNCTION+OFFSET, not " + place);
  return Function(module, place.substr(0, plus)) + std::strtoul(place.c_str() + plus + 1, nullptr, 0);
}

void PrintHex(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) std::printf("%02X", bytes[i]);
}

// Puts the bytes at `at` whatever the page's protection, which it then gives back; returns the
// bytes that were there.
Bytes Overwrite(void* at, const void* bytes, size_t count) {
  DWORD protection;
  if (!VirtualProtect(at, count, PAGE_EXECUTE_READWRITE, &protection)) Fail("cannot unprotect the memory");
  Bytes before(static_cast<uint8_t*>(at), static_cast<uint8_t*>(at) + count);
  std::memcpy(at, bytes, count);
  VirtualProtect(at, count, protection, &protection);
  FlushInstructionCache(GetCurrentProcess(), at, count);
  return before;
}

void Patch(uint8_t* at, const Bytes& bytes) {
  Bytes before = Overwrite(at, bytes.data(), bytes.size());
  std::printf("patch " ADDR " ", Addr(AddressOf(at)));
  PrintHex(before.data(), before.size());
  std::printf(" ");
  PrintHex(bytes.data(), bytes.size());
  std::printf("\n");
}

void PrintHook(const uint8_t* at, uintptr_t destination) {
  std::printf("hook " ADDR " " ADDR "\n", Addr(AddressOf(at)), Addr(destination));
}

// The value's bytes, as many as its type has, put into the code at offset.
template <typename Value>
Bytes WithImmediate(Bytes code, size_t offset, Value value) {
  std::memcpy(code.data() + offset, &value, sizeof value);
  return code;
}

Bytes JumpFrom(const uint8_t* at, uintptr_t destination) {
  return WithImmediate({0xE9, 0, 0, 0, 0}, 1, Displacement(AddressOf(at) + kJumpSize, destination));
}

// A page of its own near place, that starts with a jump to destination.
uintptr_t OwnMemoryNear(const void* place, uintptr_t destination) {
  auto* memory = static_cast<uint8_t*>(AllocateNear(place, kOwnMemorySize, PAGE_EXECUTE_READWRITE));
  if (memory == nullptr) Fail("cannot allocate memory");
  Bytes jump = JumpAnywhere(AddressOf(memory), destination);
  std::memcpy(memory, jump.data(), jump.size());
  std::printf("alloc " ADDR " %08X\n", Addr(AddressOf(memory)), kOwnMemorySize);
  return AddressOf(memory);
}

// A page of its own that starts with a jump to HookDetour.
uintptr_t OwnMemory() { return OwnMemoryNear(g_near, Detour()); }

// Where a jump from `at` can lead on the way to destination: destination itself, or, beyond a
// 5-byte jump's reach (64-bit code), memory of its own near `at` that jumps on, as 64-bit hooks
// relay.
uintptr_t Hop(const uint8_t* at, uintptr_t destination) {
  return WithinReach(AddressOf(at) + kJumpSize, destination) ? destination : OwnMemoryNear(at, destination);
}

void JumpHook(uint8_t* at, uintptr_t destination) {
  const uintptr_t hop = Hop(at, destination);
  Patch(at, JumpFrom(at, hop));
  PrintHook(at, hop);
}

// MODULE!EXPORT, within MODULE's image.
uintptr_t Export(const std::string& place) {
  size_t bang = place.find('!');
  if (bang == std::string::npos) Fail("an export is MODULE!EXPORT, not " + place);
  std::string name = place.substr(0, bang);
  HMODULE module = GetModuleHandleA(name.c_str());
  if (module == nullptr) module = Load(name);
  uintptr_t address = AddressOf(Function(module, place.substr(bang + 1)));
  if (address - AddressOf(module) >= ImageSize(module)) Fail(place + " is forwarded to another module");
  return address;
}

// Writes the variant over the function at `at`; a pointer line first for one that reads a
// variable, a hook line after for one whose bytes determine where it leads.
void WriteVariant(const std::string& name, uint8_t* at, uintptr_t target) {
  const VariantPlan plan = HookVariant(name, AddressOf(at), target);
  if (plan.pointer != 0)
    std::printf("pointer " ADDR " " ADDR "\n", Addr(plan.pointer),
                Addr(*reinterpret_cast<const volatile uintptr_t*>(plan.pointer)));
  for (const VariantWrite& write : plan.writes) Patch(at + write.offset, write.bytes);
  if (plan.determined) PrintHook(at, target);
}

// The forms of --push-ret and --mov-jmp in this build's code.
#ifdef _WIN64
constexpr char kPushRet[] = "push-mov-ret";
constexpr char kMovJmp[] = "mov-jmp-rax";
#else
constexpr char kPushRet[] = "push-ret";
constexpr char kMovJmp[] = "mov-jmp-eax";
#endif

// The variable a JMP [ptr] at `at` reads: this program's, or where a RIP-relative disp32 cannot
// reach it (zlib1.dll moved by --elsewhere) a copy in data of its own near the patch.
void* volatile* DetourPointerFor(const uint8_t* at) {
  if (WithinReach(AddressOf(at) + kJumpPointerSize, AddressOf(&g_detourPointer))) return &g_detourPointer;
  auto* copy = static_cast<void* volatile*>(AllocateNear(at, sizeof(void*), PAGE_READWRITE));
  if (copy == nullptr) Fail("cannot allocate memory");
  *copy = g_detourPointer;
  return copy;
}

void JumpThroughPointer(uint8_t* at) {
  void* volatile* pointer = DetourPointerFor(at);
  std::printf("pointer " ADDR " " ADDR "\n", Addr(AddressOf(pointer)), Addr(AddressOf(*pointer)));
  Patch(at, JumpThrough(AddressOf(at), AddressOf(pointer)));
  PrintHook(at, AddressOf(*pointer));
}

void HotPatch(uint8_t* at) {
  const uintptr_t hop = Hop(at - kJumpSize, Detour());
  Patch(at - kJumpSize, JumpFrom(at - kJumpSize, hop));
  Patch(at, {0xEB, 0xF9});
  PrintHook(at, hop);
}

uintptr_t VariantTarget(const std::string& to) {
  if (to == "detour") return Detour();
  if (to == "alloc") return OwnMemory();
  return Export(to);
}

void Poke(uint8_t* at) {
  Patch(at, {static_cast<uint8_t>(*at == 0xFF ? 0x01 : *at + 1)}); // never 0, which scans ignore
}

void Zero(uint8_t* at) {
  if (*at == 0) Fail("the byte is 0 already");
  Patch(at, {0x00});
}

void Int3(uint8_t* at) {
  if (*at == 0xCC) Fail("the byte is CC already");
  Patch(at, {0xCC});
}

void NoAccess(uint8_t* at) {
  DWORD protection;
  if (!VirtualProtect(at, 1, PAGE_NOACCESS, &protection)) Fail("cannot make the page no-access");
  std::printf("noaccess " ADDR "\n", Addr(AddressOf(at) & ~uintptr_t{0xFFF}));
}

void RedirectImport(const std::string& name, uintptr_t destination) {
  ImportSlot import = FindImportSlot(GetModuleHandleA(nullptr), name);
  if (import.slot == nullptr) Fail("this program imports no " + name + " by name");
  Bytes before = Overwrite(import.slot, &destination, sizeof destination);
  uintptr_t old;
  std::memcpy(&old, before.data(), sizeof old);
  std::printf("iat " ADDR " " ADDR " " ADDR " %s!%s\n", Addr(AddressOf(import.slot)), Addr(old), Addr(destination),
              import.dllName.c_str(),
              name.c_str());
}

// Sets the export address table entry of name to rva.
void SetExportEntry(HMODULE module, const std::string& name, uint32_t rva) {
  uint32_t* entry = FindExportEntry(module, name);
  if (entry == nullptr) Fail("no export " + name);
  uint32_t old = *entry;
  Overwrite(entry, &rva, sizeof rva);
  std::printf("eat " ADDR " %08X %08X " ADDR "\n", Addr(AddressOf(entry)), old, rva, Addr(AddressOf(module) + rva));
}

HMODULE TwoSect() {
  static HMODULE twoSect = nullptr;
  if (twoSect == nullptr) {
    twoSect = Load(BesideThisProgram(kTwoSectName));
    PrintModule("loaded", twoSect);
  }
  return twoSect;
}

// A file name beside this program, or a path as it is.
std::string DllPath(const std::string& dll) {
  return dll.find_first_of("\\:") == std::string::npos ? BesideThisProgram(dll.c_str()) : dll;
}

uint32_t Number(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 0); }

void ZeroCode(uint8_t* at, uint32_t count) {
  if (count == 0) Fail("--zero-code needs a count above 0");
  Patch(at, Bytes(count, 0x00));
}

void RedirectAllImports(const std::string& name) {
  HMODULE target = GetModuleHandleA(name.c_str());
  if (target == nullptr || target == GetModuleHandleA(nullptr)) Fail("--iat-all needs a loaded DLL, not " + name);
  uint32_t count = 0;
  for (const ImportAddressTable& table : ImportAddressTables(target)) {
    std::vector<uintptr_t> detours(table.count, Detour());
    Overwrite(table.slots, detours.data(), detours.size() * sizeof detours[0]);
    count += table.count;
  }
  std::printf("slots " ADDR " %08X " ADDR "\n", Addr(AddressOf(target)), count, Addr(Detour()));
}

void MakeExportsUnreadable(HMODULE module) {
  IMAGE_DATA_DIRECTORY exports = ExportDirectory(module);
  if (exports.Size == 0) Fail("the module exports nothing");
  uintptr_t first = (AddressOf(module) + exports.VirtualAddress) & ~uintptr_t{0xFFF};
  uintptr_t end = AddressOf(module) + exports.VirtualAddress + exports.Size;
  DWORD protection;
  if (!VirtualProtect(reinterpret_cast<void*>(first), end - first, PAGE_NOACCESS, &protection))
    Fail("cannot make the export directory no-access");
  for (uintptr_t page = first; page < end; page += 0x1000) std::printf("noaccess " ADDR "\n", Addr(page));
}

LoaderEntry& Entry(const std::string& name) {
  LoaderEntry* entry = FindLoaderEntry(name);
  if (entry == nullptr) Fail("no loader entry named " + name);
  return *entry;
}

// Where the entry's image really is: the base the entry held before this program first changed it.
uintptr_t ImageOf(const LoaderEntry& entry) {
  static std::map<const LoaderEntry*, uintptr_t> images;
  return images.emplace(&entry, entry.dllBase).first->second;
}

// Applies a lie to the named entry, then reports the entry as it reads.
template <typename Change>
void ChangeEntry(const std::string& name, Change change) {
  LoaderEntry& entry = Entry(name);
  uintptr_t image = ImageOf(entry);
  change(entry);
  std::printf("listed " ADDR " " ADDR " %08X %s\n", Addr(image), Addr(entry.dllBase), entry.sizeOfImage,
              FullName(entry).c_str());
}

void RenameEntry(LoaderEntry& entry, const std::string& fileName) {
  std::string full = FullName(entry);
  std::string path = full.substr(0, full.find_last_of('\\') + 1) + fileName;
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) Fail(path + " exists");
  RenameLoaderEntry(entry, fileName);
}

// Loads a copy of zlib1.dll from a folder of its own, then puts the file of KIND (other, rebuilt,
// relinked, headers) in its place.
void SwapLoadedCopy(const std::string& kind, const std::string& zlibPath) {
  std::string copy = OwnFolder(kind) + kCopyName;
  if (!CopyFileA(zlibPath.c_str(), copy.c_str(), TRUE)) Fail("cannot copy " + zlibPath);
  PrintModule("loaded", Load(copy));
  if (kind == "other") {
    SwapFile(copy, ReadWholeFile(BesideThisProgram(kTwoSectName)));
  } else if (kind == "rebuilt") {
    SwapFile(copy, RebuiltImage(ReadWholeFile(copy)));
  } else if (kind == "relinked") {
    PrintModule("loaded", Load(BesideThisProgram(kZimportName)));
    SwapFile(copy, RelinkedImage(ReadWholeFile(copy)));
  } else {
    SwapFile(copy, HeadersOf(ReadWholeFile(copy)));
  }
  std::printf("file %s %s\n", kind.c_str(), copy.c_str());
}

DWORD WINAPI LoadAndUnloadForever(void* path) {
  for (;;) {
    HMODULE loaded = LoadLibraryA(static_cast<const char*>(path));
    if (loaded != nullptr) FreeLibrary(loaded);
  }
}

void StartLoadLoop(const std::string& path) {
  FreeLibrary(Load(path)); // a DLL that cannot be loaded fails here, not in the loop
  if (GetModuleHandleA(path.c_str()) != nullptr) Fail(path + " stays loaded: the loop would not unload it");
  auto* kept = new std::string(path); // the loop's, for the rest of the process's life
  if (CreateThread(nullptr, 0, LoadAndUnloadForever, kept->data(), 0, nullptr) == nullptr)
    Fail("cannot start the load loop");
  std::printf("loop %s\n", path.c_str());
}

void LoadSystemDlls() {
  static const char* const kDlls[] = {"user32",   "gdi32",  "advapi32", "ole32",   "oleaut32", "shell32",
                                      "comctl32", "ws2_32", "winmm",    "version", "shlwapi",  "setupapi",
                                      "crypt32",  "imm32",  "rpcrt4",   "secur32", "dbghelp",  "iphlpapi"};
  char folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryA(folder, sizeof folder);
  if (length == 0 || length >= sizeof folder) Fail("cannot find the system folder");
  for (const char* dll : kDlls) PrintModule("loaded", Load(std::string(folder) + "\\" + dll + ".dll"));
}

// Code no listed module accounts for, as the report gives it.
struct Implant {
  uintptr_t base;
  uint32_t size;
  uintptr_t image;
  uintptr_t entry;
  uint32_t sections;
  uintptr_t target;
  std::string path;
};

// Where --jump-into leads, by the implant's kind: the last one of each.
std::map<std::string, uintptr_t> g_implantTargets;

void ReportImplant(const std::string& kind, const Implant& implant) {
  std::printf("implant %s " ADDR " %08X " ADDR " " ADDR " %08X " ADDR " %s\n", kind.c_str(), Addr(implant.base),
              implant.size, Addr(implant.image), Addr(implant.entry), implant.sections, Addr(implant.target),
              implant.path.c_str());
  g_implantTargets[kind] = implant.target;
}

void MapHandMap(HandMapping how) {
  const std::string path = BesideThisProgram(kHandMapName);
  const HandMapped mapped = MapByHand(path, kHandMapFunction, how, g_near);
  if (how != HandMapping::ErasedHeaders)
    ReportImplant(how == HandMapping::Rwx ? "handmap" : "rwxerased",
                  {mapped.base, (mapped.size + 0xFFF) & ~0xFFFu, mapped.base, mapped.entry, mapped.sections,
                   mapped.function, path});
  else
    ReportImplant("erased",
                  {mapped.code, mapped.codeSize, mapped.base, mapped.entry, mapped.sections, mapped.function, path});
}

// Takes the entry out of the load-order list, and makes its own links point at itself, as an
// unlinking implant leaves them.
void Unlink(LIST_ENTRY& link) {
  link.Blink->Flink = link.Flink;
  link.Flink->Blink = link.Blink;
  link.Flink = link.Blink = &link;
}

void LoadAndUnlink() {
  HMODULE module = Load(BesideThisProgram(kHandMapName));
  char path[MAX_PATH] = {};
  GetModuleFileNameA(module, path, sizeof path);
  auto* image = reinterpret_cast<uint8_t*>(module);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(image + reinterpret_cast<IMAGE_DOS_HEADER*>(image)->e_lfanew);
  const uintptr_t target = AddressOf(Function(module, kHandMapFunction));
  Unlink(Entry(kHandMapName).inLoadOrder);
  ReportImplant("unlinked", {AddressOf(module), (ImageSize(module) + 0xFFF) & ~0xFFFu, AddressOf(module),
                             AddressOf(image + nt->OptionalHeader.AddressOfEntryPoint), nt->FileHeader.NumberOfSections,
                             target, path});
}

// The thread's code lead bytes into its memory, the zeros of a fresh allocation before it; the
// implant's image is where the code starts.
void StartRwxThread(uint32_t lead) {
  auto* memory = static_cast<uint8_t*>(AllocateNear(g_near, kOwnMemorySize, PAGE_EXECUTE_READWRITE));
  if (memory == nullptr) Fail("cannot allocate memory");
  uint8_t* code = memory + lead;
  const uintptr_t sleep = AddressOf(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "Sleep")));
#ifdef _WIN64
  // NOP; SUB RSP,28h (the callee's home space, the stack aligned); again: MOV ECX,-1;
  // MOV RAX,Sleep; CALL RAX; JMP again
  const Bytes loop = WithImmediate({0x90, 0x48, 0x83, 0xEC, 0x28, 0xB9, 0xFF, 0xFF, 0xFF, 0xFF, 0x48, 0xB8, 0, 0, 0, 0,
                                    0, 0, 0, 0, 0xFF, 0xD0, 0xEB, 0xED},
                                   12, sleep);
#else
  // NOP; again: PUSH -1; MOV EAX,Sleep; CALL EAX; JMP again
  const Bytes loop = WithImmediate({0x90, 0x6A, 0xFF, 0xB8, 0, 0, 0, 0, 0xFF, 0xD0, 0xEB, 0xF5}, 4, sleep);
#endif
  std::memcpy(code, loop.data(), loop.size());
  FlushInstructionCache(GetCurrentProcess(), code, loop.size());
  auto start = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(code));
  if (CreateThread(nullptr, 0, start, nullptr, 0, nullptr) == nullptr)
    Fail("cannot start a thread in memory of its own");
  ReportImplant(lead == 0 ? "thread" : "zerothread",
                {AddressOf(memory), kOwnMemorySize, AddressOf(code), 0, 0, AddressOf(code), "-"});
}

uintptr_t ImplantTarget(const std::string& kind) {
  auto found = g_implantTargets.find(kind);
  if (found == g_implantTargets.end()) Fail("--jump-into " + kind + " needs an earlier flag that puts it in place");
  return found->second;
}

} // namespace

[[noreturn]] void Fail(const std::string& what) {
  std::printf("error: %s\n", what.c_str());
  std::fflush(stdout);
  std::exit(1);
}

int main(int argc, char** argv) {
  PrintStartModules();
  bool elsewhere = false;
  for (int i = 1; i < argc; ++i) elsewhere |= std::strcmp(argv[i], "--elsewhere") == 0;
  std::string path = BesideThisProgram(kModuleName);
  HMODULE module = elsewhere ? LoadElsewhere(path) : Load(path);
  PrintModule("module", module);
  g_near = module;

  std::string onSignal;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--elsewhere") continue;
    if (flag == "--load-twosect") {
      TwoSect();
      continue;
    }
    if (flag == "--patch-itext") {
      uint8_t* at = Function(TwoSect(), "ItextAdd");
      JumpHook(at, Detour());
      continue;
    }
    if (flag == "--export-unreadable") {
      MakeExportsUnreadable(module);
      continue;
    }
    if (flag == "--headers-only") {
      SwapLoadedCopy("headers", path);
      continue;
    }
    if (flag == "--map-by-hand" || flag == "--map-by-hand-erased" || flag == "--map-by-hand-rwx-erased") {
      MapHandMap(flag == "--map-by-hand"          ? HandMapping::Rwx
                 : flag == "--map-by-hand-erased" ? HandMapping::ErasedHeaders
                                                  : HandMapping::RwxErasedHeaders);
      continue;
    }
    if (flag == "--unlink") {
      LoadAndUnlink();
      continue;
    }
    if (flag == "--rwx-thread" || flag == "--rwx-thread-past-zeros") {
      StartRwxThread(flag == "--rwx-thread" ? 0 : kZeroLead);
      continue;
    }
    if (flag == "--load-system-dlls") {
      LoadSystemDlls();
      continue;
    }
    if (flag == "--noaccess-headers") {
      NoAccess(reinterpret_cast<uint8_t*>(module));
      continue;
    }
    if (i + 1 >= argc) Fail(flag + " needs a value");
    std::string value = argv[++i];
    auto second = [&]() -> std::string {
      if (i + 1 >= argc) Fail(flag + " needs two values");
      return argv[++i];
    };
    if (flag == "--jump") {
      JumpHook(Function(module, value), Detour());
    } else if (flag == "--jump-to") {
      JumpHook(Function(module, value), Export(second()));
    } else if (flag == "--jump-into") {
      JumpHook(Function(module, value), ImplantTarget(second()));
    } else if (flag == "--push-ret") {
      uint8_t* at = Function(module, value);
      WriteVariant(kPushRet, at, OwnMemory());
    } else if (flag == "--jump-ptr") {
      JumpThroughPointer(Function(module, value));
    } else if (flag == "--mov-jmp") {
      WriteVariant(kMovJmp, Function(module, value), Detour());
    } else if (flag == "--hot-patch") {
      HotPatch(Function(module, value));
    } else if (flag == "--variant") {
      uint8_t* at = Function(module, second());
      WriteVariant(value, at, VariantTarget(second()));
    } else if (flag == "--ret") {
      Patch(Function(module, value), {0xC3});
    } else if (flag == "--poke") {
      Poke(Place(module, value));
    } else if (flag == "--zero") {
      Zero(Place(module, value));
    } else if (flag == "--int3") {
      Int3(Place(module, value));
    } else if (flag == "--zero-code") {
      ZeroCode(Function(module, value), Number(second()));
    } else if (flag == "--noaccess") {
      NoAccess(Function(module, value));
    } else if (flag == "--iat-own") {
      RedirectImport(value, Detour());
    } else if (flag == "--iat-alloc") {
      RedirectImport(value, OwnMemory());
    } else if (flag == "--iat-all") {
      RedirectAllImports(value);
    } else if (flag == "--eat") {
      SetExportEntry(module, value, static_cast<uint32_t>(OwnMemory() - AddressOf(module)));
    } else if (flag == "--eat-zero") {
      SetExportEntry(module, value, 0);
    } else if (flag == "--load") {
      PrintModule("loaded", Load(DllPath(value)));
    } else if (flag == "--list-base") {
      uint32_t delta = Number(second());
      ChangeEntry(value, [&](LoaderEntry& entry) { entry.dllBase += delta; });
    } else if (flag == "--list-size") {
      uint32_t size = Number(second());
      ChangeEntry(value, [&](LoaderEntry& entry) { entry.sizeOfImage = size; });
    } else if (flag == "--list-rename") {
      std::string name = second();
      ChangeEntry(value, [&](LoaderEntry& entry) { RenameEntry(entry, name); });
    } else if (flag == "--replace-file") {
      if (value != "other" && value != "rebuilt" && value != "relinked")
        Fail("--replace-file needs other, rebuilt or relinked, not " + value);
      SwapLoadedCopy(value, path);
    } else if (flag == "--load-loop") {
      StartLoadLoop(DllPath(value));
    } else if (flag == "--on-signal") {
      onSignal = value;
    } else {
      Fail("unknown flag " + flag);
    }
  }
  if (!onSignal.empty() && onSignal != "unload" && onSignal != "exit") Fail("--on-signal needs unload or exit");
  HANDLE signal = nullptr;
  if (!onSignal.empty()) {
    signal = CreateEventA(nullptr, TRUE, FALSE, DebuggeeSignalName(GetCurrentProcessId()).c_str());
    if (signal == nullptr) Fail("cannot make the signal event");
  }
  std::printf("ready\n");
  std::fflush(stdout);
  if (signal != nullptr) {
    WaitForSingleObject(signal, INFINITE);
    if (onSignal == "exit") ExitProcess(0);
    if (!FreeLibrary(module)) Fail("cannot unload " + path);
  }
  for (;;) Sleep(INFINITE);
}
