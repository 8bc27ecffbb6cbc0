// The run of a restore: each write of the plan handed to the debugger with its line and record,
// and the closing line. Pure but for the host's calls.
#pragma once

#include <cstdint>

#include "restore_plan.h"
#include "walk_host.h"

// The debugger's side of a restore.
class RestoreHost : public LineLog {
public:
  // Writes size bytes at address into the debuggee; returns how many the debugger wrote.
  virtual uint32_t Write(uint32_t address, const uint8_t* bytes, uint32_t size) = 0;
  // After each write's line, with what Write returned: where its record is written.
  virtual void Restored(const RestorePlan& plan, const RestoreWrite& write, uint32_t written) = 0;
};

// Hands the plan's writes to host.Write in order. After each: its line through host.Finding at
// its address (FormatRestoreLine), then host.Restored; a write the debugger refuses or cuts short
// does not stop the next. Ends with the FormatRestoreDoneLine through host.Log.
RestoreTotals RunRestore(const RestorePlan& plan, RestoreHost& host);
