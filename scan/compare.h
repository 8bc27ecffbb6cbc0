// One module's comparison: its file against its code in the debuggee.
#pragma once

#include <cstdint>

#include "core/base/scan_mode.h"
#include "core/walks/compare_outcome.h"

class ScanScreen;
class ScanSession;

// What the screen shows as a comparison of an all-modules scan starts: the status line's text
// and, unless 0, the bar's position.
struct ComparisonStart {
  const char* status;
  uint32_t barPosition;
};

// Any thread. Compares the module loaded at base in process pid and logs how it ended; a fault
// anywhere in the comparison becomes one log line, and the caller goes on. A scan of several
// modules gives them one session; without one, the comparison makes its own. The XOR sweep moves
// the bar on screen (none: no bar). start, when given, is shown on screen first, in the same trip
// to the user-interface thread as the host's record of the module is asked in.
CompareOutcome DoCompare(uint32_t pid, uint64_t base, ScanMode mode, ScanSession* session = nullptr,
                         ScanScreen* screen = nullptr, const ComparisonStart* start = nullptr);
