// Tells whether Wine reports the Windows version that a fidelity run is meant for:
//
//   windows_version.exe MAJOR.MINOR
//
// Prints the version the system gives and exits with 0 when it is that one. The version is the
// system's own (RtlGetVersion), which no program's compatibility setting changes.
#include <windows.h>

#include <cstdio>

namespace {

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);

} // namespace

int main(int argc, char** argv) {
  unsigned long major = 0, minor = 0;
  if (argc != 2 || std::sscanf(argv[1], "%lu.%lu", &major, &minor) != 2) {
    std::fprintf(stderr, "usage: windows_version.exe MAJOR.MINOR\n");
    return 2;
  }
  auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (rtlGetVersion == nullptr || rtlGetVersion(&version) != 0) {
    std::fprintf(stderr, "the system gives no version\n");
    return 1;
  }
  std::printf("Windows %lu.%lu, build %lu; expected %lu.%lu\n", version.dwMajorVersion, version.dwMinorVersion,
              version.dwBuildNumber, major, minor);
  return version.dwMajorVersion == major && version.dwMinorVersion == minor ? 0 : 1;
}
