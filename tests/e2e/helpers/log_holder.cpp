// Holds a file the way another program might, for the tests of a log that cannot be written:
//
//   log_holder.exe PATH exclusive|locked READY RELEASE
//
//   exclusive  the file is opened with no sharing at all
//   locked     the file is opened shared, and all of it is locked with LockFile
//
// READY and RELEASE name events that the caller made: the holder sets READY once it holds the
// file and lets go once RELEASE is set, or after a minute. Exit code 0 when all went as asked.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr DWORD kHoldAtMostMs = 60000;

int Fail(const char* what) {
  std::fprintf(stderr, "log_holder: %s (error %lu)\n", what, GetLastError());
  return 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 5) return Fail("usage: log_holder.exe PATH exclusive|locked READY RELEASE");
  const bool exclusive = std::strcmp(argv[2], "exclusive") == 0;
  if (!exclusive && std::strcmp(argv[2], "locked") != 0) return Fail("the mode is exclusive or locked");
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
  HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, argv[4]);
  if (ready == nullptr || release == nullptr) return Fail("cannot open the caller's events");

  const DWORD sharing = exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail("cannot open the file");
  if (!exclusive && !LockFile(file, 0, 0, MAXDWORD, MAXDWORD)) return Fail("cannot lock the file");
  SetEvent(ready);
  const DWORD waited = WaitForSingleObject(release, kHoldAtMostMs);
  CloseHandle(file);
  return waited == WAIT_OBJECT_0 ? 0 : Fail("never released");
}
