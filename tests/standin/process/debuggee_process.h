// The debuggee: a program of the project's own, started by the host, which reports on its
// standard output what it loaded and patched, then waits until it is killed.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "target.h"
#include "tests/standin/services/standin_host.h"

namespace standin {

class DebuggeeProcess : public Target {
public:
  // Throws unless the program starts and reports "ready" in time.
  explicit DebuggeeProcess(const std::string& commandLine);
  ~DebuggeeProcess(); // kills it
  DebuggeeProcess(const DebuggeeProcess&) = delete;
  DebuggeeProcess& operator=(const DebuggeeProcess&) = delete;

  const DebuggeeReport& Report() const { return report_; }

  uint32_t ProcessId() const override { return processId_; }
  uint32_t ProcessHandle() const override;
  bool FindModule(uint64_t address, ModuleInfo* found) override;
  bool LoadedAtStart(uint64_t base) const override;
  bool ReadPage(uint64_t address, uint8_t* into, uint32_t size) override;
  bool WritePage(uint64_t address, const uint8_t* bytes, uint32_t size) override;

private:
  struct LoadedModule {
    ModuleInfo info;
    uint32_t size;
  };

  void RefreshModules();
  // Whether a module image is still mapped at base (not unloaded, the process not ended).
  bool IsMapped(uint64_t base);
  bool IsNoAccess(uint64_t address) const;
  std::string ReadUntilReady(HANDLE output);
  void Kill();

  HANDLE process_ = nullptr;
  HANDLE job_ = nullptr; // kills the debuggee if the host dies first
  DWORD processId_ = 0;
  DebuggeeReport report_;
  std::vector<LoadedModule> modules_;
};

// The report lines that tests/debuggee/debuggee.cpp lists, up to "ready"; throws on others.
DebuggeeReport ParseDebuggeeReport(const std::string& output);

} // namespace standin
