// Tells whether this 32-bit program runs under WoW64, as a fidelity run's prefix is meant to make
// it:
//
//   under_wow64.exe yes|no
//
// Prints what the system says and exits with 0 when it is what was expected. A system without
// IsWow64Process (Windows XP before its second service pack) runs no 32-bit program under WoW64.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);

} // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "yes") != 0 && std::strcmp(argv[1], "no") != 0)) {
    std::fprintf(stderr, "usage: under_wow64.exe yes|no\n");
    return 2;
  }
  auto isWow64Process = reinterpret_cast<IsWow64ProcessFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsWow64Process")));
  BOOL wow64 = FALSE;
  if (isWow64Process != nullptr && !isWow64Process(GetCurrentProcess(), &wow64)) {
    std::fprintf(stderr, "the system does not say whether this process runs under WoW64\n");
    return 1;
  }
  const bool expected = std::strcmp(argv[1], "yes") == 0;
  std::printf("%s WoW64; expected %s\n", wow64 ? "under" : "not under", expected ? "under it" : "not");
  return (wow64 != FALSE) == expected ? 0 : 1;
}
