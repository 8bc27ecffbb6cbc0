#include "call_watchdog.h"

#include <cstdio>

namespace standin {

CallWatchdog::CallWatchdog(const char* call, DWORD timeoutMs) : returned_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  watcher_ = std::thread([this, call, timeoutMs] {
    if (WaitForSingleObject(returned_, timeoutMs) == WAIT_OBJECT_0) return;
    std::fprintf(stderr, "stand-in host: %s did not return within %lu s; ending the host\n", call,
                 static_cast<unsigned long>(timeoutMs / 1000));
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
  });
}

CallWatchdog::~CallWatchdog() {
  SetEvent(returned_);
  watcher_.join();
  CloseHandle(returned_);
}

} // namespace standin
