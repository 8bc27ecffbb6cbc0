// A debuggee for the stand-in host: loads Debian's zlib1.dll from its own folder, patches it in its
// own memory as the flags ask, reports what it did on standard output, then waits to be killed.
//
//   test_debuggee.exe [--elsewhere] [--jump FUNCTION]... [--poke FUNCTION+OFFSET]... [--on-signal ACTION]
//
//   --elsewhere  load zlib1.dll at another base than the one it would get (its range is reserved)
//   --jump F     write a 5-byte jump (E9 rel32) into this program over the first bytes of F,
//                the way an inline hook does
//   --poke F+N   change the one byte N bytes into F
//   --on-signal A  once the event DebuggeeSignalName(its process id) is set, unload zlib1.dll
//                (A = unload) or end the process (A = exit); the event exists before "ready"
//
// Report: "module BASE PATH", then "patch ADDRESS BEFORE AFTER" for each patch (hexadecimal),
// then "ready". On failure "error: ..." and exit code 1.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debuggee_signal.h"

namespace {

constexpr char kModuleName[] = "zlib1.dll";
constexpr size_t kJumpSize = 5;

[[noreturn]] void Fail(const std::string& what) {
  std::printf("error: %s\n", what.c_str());
  std::fflush(stdout);
  std::exit(1);
}

// Where the inline hook leads; never called.
extern "C" __attribute__((noinline, used)) int HookDetour() { return 0; }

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

// Loads the module once to learn where it goes, reserves that range, and loads it again.
HMODULE LoadElsewhere(const std::string& path) {
  HMODULE first = Load(path);
  auto* image = reinterpret_cast<uint8_t*>(first);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(image + reinterpret_cast<IMAGE_DOS_HEADER*>(image)->e_lfanew);
  SIZE_T size = nt->OptionalHeader.SizeOfImage;
  FreeLibrary(first);
  if (VirtualAlloc(image, size, MEM_RESERVE, PAGE_NOACCESS) == nullptr) Fail("cannot reserve the module's range");
  HMODULE moved = Load(path);
  if (moved == first) Fail("the module was loaded at its old base again");
  return moved;
}

uint8_t* Function(HMODULE module, const std::string& name) {
  void* address = reinterpret_cast<void*>(GetProcAddress(module, name.c_str()));
  if (address == nullptr) Fail("no export " + name);
  return static_cast<uint8_t*>(address);
}

void PrintHex(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) std::printf("%02X", bytes[i]);
}

void Patch(uint8_t* at, const uint8_t* bytes, size_t count) {
  uint8_t before[kJumpSize];
  std::memcpy(before, at, count);
  DWORD protection;
  if (!VirtualProtect(at, count, PAGE_EXECUTE_READWRITE, &protection)) Fail("cannot unprotect the code");
  std::memcpy(at, bytes, count);
  VirtualProtect(at, count, protection, &protection);
  FlushInstructionCache(GetCurrentProcess(), at, count);
  std::printf("patch %08X ", static_cast<unsigned>(reinterpret_cast<uintptr_t>(at)));
  PrintHex(before, count);
  std::printf(" ");
  PrintHex(bytes, count);
  std::printf("\n");
}

void Jump(HMODULE module, const std::string& name) {
  uint8_t* at = Function(module, name);
  uint32_t target = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&HookDetour));
  uint32_t relative = target - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at) + kJumpSize);
  uint8_t jump[kJumpSize] = {0xE9};
  std::memcpy(jump + 1, &relative, sizeof relative);
  Patch(at, jump, sizeof jump);
}

void Poke(HMODULE module, const std::string& place) {
  size_t plus = place.find('+');
  if (plus == std::string::npos) Fail("--poke needs FUNCTION+OFFSET");
  uint8_t* at = Function(module, place.substr(0, plus)) + std::strtoul(place.c_str() + plus + 1, nullptr, 0);
  uint8_t changed = static_cast<uint8_t>(*at == 0xFF ? 0x01 : *at + 1); // never 0, which scans ignore
  Patch(at, &changed, 1);
}

} // namespace

int main(int argc, char** argv) {
  bool elsewhere = false;
  for (int i = 1; i < argc; ++i) elsewhere |= std::strcmp(argv[i], "--elsewhere") == 0;
  std::string path = BesideThisProgram(kModuleName);
  HMODULE module = elsewhere ? LoadElsewhere(path) : Load(path);
  char loaded[MAX_PATH] = {};
  GetModuleFileNameA(module, loaded, sizeof loaded);
  std::printf("module %08X %s\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(module)), loaded);

  std::string onSignal;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--elsewhere") continue;
    if (i + 1 >= argc) Fail(flag + " needs a value");
    if (flag == "--jump")
      Jump(module, argv[++i]);
    else if (flag == "--poke")
      Poke(module, argv[++i]);
    else if (flag == "--on-signal")
      onSignal = argv[++i];
    else
      Fail("unknown flag " + flag);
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
