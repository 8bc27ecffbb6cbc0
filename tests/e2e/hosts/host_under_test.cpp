#include "tests/e2e/hosts/host_under_test.h"

std::unique_ptr<HostUnderTest> MakeOllyDbgHost();
std::unique_ptr<HostUnderTest> MakeX32dbgHost();

std::unique_ptr<HostUnderTest> MakeHost(HostKind kind) {
  return kind == HostKind::OllyDbg ? MakeOllyDbgHost() : MakeX32dbgHost();
}
