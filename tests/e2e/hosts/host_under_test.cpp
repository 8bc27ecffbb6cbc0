#include "tests/e2e/hosts/host_under_test.h"

std::unique_ptr<HostUnderTest> MakeX32dbgHost(); // x64dbg in the 64-bit build

#ifdef _WIN64
std::unique_ptr<HostUnderTest> MakeHost(HostKind) { return MakeX32dbgHost(); }
#else
std::unique_ptr<HostUnderTest> MakeOllyDbgHost();

std::unique_ptr<HostUnderTest> MakeHost(HostKind kind) {
  return kind == HostKind::OllyDbg ? MakeOllyDbgHost() : MakeX32dbgHost();
}
#endif
