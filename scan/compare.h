// One module's comparison: its file against its code in the debuggee.
#pragma once

#include <cstdint>

#include "core/compare_outcome.h"
#include "core/scan_mode.h"

class ScanScreen;
class ScanSession;

// Any thread. Compares the module loaded at base in process pid and logs how it ended; a fault
// anywhere in the comparison becomes one log line, and the caller goes on. A scan of several
// modules gives them one session; without one, the comparison makes its own. The XOR sweep moves
// the bar on screen (none: no bar).
CompareOutcome DoCompare(uint32_t pid, uint32_t base, uint32_t mode, ScanSession* session = nullptr,
                         ScanScreen* screen = nullptr);
