// The hook search: the planned stretch of the debuggee's memory against the module's file, byte by
// byte. Each difference (neither byte 0) is logged with the instruction the host disassembles
// there, and the rest of that instruction is passed over; the walk stops at the first difference
// found once more than 50 bytes have been counted. Runs on the caller's thread.
#pragma once

#include <cstdint>

#include "byte_view.h"
#include "compare_plan.h"
#include "walk_host.h"

// Compares memory[pos] with file[plan.fileOffset + pos] for pos below both plan.length and
// plan.fileLength, where both bytes lie inside their views; memory starts at plan.memoryStart.
// Writes the "Diff - ..." lines, possibly "too many diff !! compare stop.", then
// "Complete: %d byte diff". Returns the total counted. When host.StopRequested() turns true,
// returns the total so far and writes no closing line.
uint32_t RunHookWalk(const ScanPlan& plan, ByteView file, ByteView memory, WalkHost& host);

// One module's hook search over several stretches (its first section, then its further code
// sections): the stop rule counts across all of them.
struct HookTally {
  uint32_t total = 0;   // bytes counted so far in the module
  bool stopped = false; // "too many diff !! compare stop." was written: compare nothing more
};

// Compares one stretch as RunHookWalk does, adding to tally->total, and writes no closing line.
// Does nothing once tally->stopped. Returns false when host.StopRequested() turned true: the
// module's search then ends quietly, with no closing line.
bool RunHookWalkPart(const ScanPlan& plan, ByteView file, ByteView memory, WalkHost& host,
                     HookTally* tally);

// The module's closing line, "Complete: %d byte diff".
void LogHookWalkTotal(const HookTally& tally, WalkHost& host);
