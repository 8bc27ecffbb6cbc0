// The debuggee: a program of the project's own, started by the host, which reports on its
// standard output what it loaded and patched, then waits until it is killed.
#pragma once

#include <windows.h>

#include <string>

#include "standin_host.h"

namespace standin {

class DebuggeeProcess {
public:
  // Throws unless the program starts and reports "ready" in time.
  explicit DebuggeeProcess(const std::string& commandLine);
  ~DebuggeeProcess(); // kills it
  DebuggeeProcess(const DebuggeeProcess&) = delete;
  DebuggeeProcess& operator=(const DebuggeeProcess&) = delete;

  DWORD ProcessId() const { return processId_; }
  HANDLE Process() const { return process_; }
  const DebuggeeReport& Report() const { return report_; }

private:
  std::string ReadUntilReady(HANDLE output);
  void Kill();

  HANDLE process_ = nullptr;
  HANDLE job_ = nullptr; // kills the debuggee if the host dies first
  DWORD processId_ = 0;
  DebuggeeReport report_;
};

// The report lines ("module BASE PATH", "patch ADDRESS BEFORE AFTER", "ready"); throws on others.
DebuggeeReport ParseDebuggeeReport(const std::string& output);

} // namespace standin
