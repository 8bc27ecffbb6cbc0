// Ends the host process with a clear message when a plug-in call does not return in time (a
// dialog that nobody answers, say), so that no test run can hang on it. The debuggee dies with
// the host (it is in a kill-on-close job).
#pragma once

#include <windows.h>

#include <thread>

namespace standin {

class CallWatchdog {
public:
  CallWatchdog(const char* call, DWORD timeoutMs);
  ~CallWatchdog();
  CallWatchdog(const CallWatchdog&) = delete;
  CallWatchdog& operator=(const CallWatchdog&) = delete;

private:
  HANDLE returned_;
  std::thread watcher_;
};

} // namespace standin
