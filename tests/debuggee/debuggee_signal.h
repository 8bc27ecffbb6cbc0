// The event through which a test tells a debuggee started with --on-signal to act. It is named
// after the debuggee's process id, so that debuggees of tests running at once keep apart.
#pragma once

#include <string>

inline std::string DebuggeeSignalName(unsigned long processId) {
  return "test_debuggee_signal_" + std::to_string(processId);
}
