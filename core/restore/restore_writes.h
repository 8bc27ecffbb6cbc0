// The run of a restore: each write of the plan handed to the debugger, with its finding, and the
// finding that closes it. Pure but for the host's calls.
#pragma once

#include <cstdint>

#include "core/base/finding_sink.h"
#include "core/restore/restore_plan.h"

// The debugger's side of a restore.
class RestoreHost {
public:
  virtual ~RestoreHost() = default;
  // Reads size bytes at address of the debuggee into out; false unless all of them were read.
  virtual bool Read(uint64_t address, uint8_t* out, uint32_t size) = 0;
  // Writes size bytes at address into the debuggee; returns how many the debugger wrote.
  virtual uint32_t Write(uint64_t address, const uint8_t* bytes, uint32_t size) = 0;
  // The path of the file of the module loaded at base, as the records name it; "" when none is.
  virtual const char* PathOf(uint64_t base) = 0;
};

// Hands the plan's writes to host.Write in order, each only where the debuggee still holds what
// the search found there (read again just before): the file's bytes must never go over bytes that
// changed since. After each, its Restored finding (with what Write returned, or that the place
// changed); a write refused, cut short or held back does not stop the next. Ends with the Restore
// finding of the totals.
RestoreTotals RunRestore(const RestorePlan& plan, RestoreHost& host, FindingSink& findings);
