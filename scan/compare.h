// One module's comparison: its file against its code in the debuggee.
#pragma once

#include <cstdint>

// Which scan runs; the dialog sets exactly one bit.
enum ScanMode : uint32_t {
  SCAN_HOOK = 1,
  SCAN_XOR = 2,
};

// Any thread. Compares the module loaded at base in process pid; a fault anywhere in the
// comparison becomes one log line, and the caller goes on.
void DoCompare(uint32_t pid, uint32_t base, uint32_t mode);
