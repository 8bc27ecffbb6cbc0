// The hook search: the planned stretch of the debuggee's memory against the module's file, byte by
// byte. Each difference (neither byte 0) is logged with the instruction the host disassembles
// there, and the rest of that instruction is passed over; the walk stops at the first difference
// found once more than 50 bytes have been counted. Runs on the caller's thread.
#pragma once

#include <cstdint>

#include "byte_view.h"
#include "compare_plan.h"
#include "walk_host.h"

// A place the walk reported with a Diff line: its offset from the stretch's start, and the length
// of the instruction the host disassembled there (0 when the dump held no byte).
struct DiffPlace {
  uint32_t pos = 0;
  uint32_t length = 0;
};

// The most Diff places handed to a report; later ones are still written, not handed on. The stop
// rule leaves at most 51 when each instruction counts a byte.
constexpr uint32_t kMaxDiffPlaces = 64;

// Told what the walk found, once, right before its closing line (behind the stop line, if any),
// so that the lines it writes stand after the last Diff line. Not told when a stop request ends
// the walk. places are in ascending order of pos, each below ComparedLength.
class HookWalkReport {
public:
  virtual ~HookWalkReport() = default;
  virtual void Explain(const ScanPlan& plan, ByteView file, ByteView memory, const DiffPlace* places,
                       uint32_t count, WalkHost& host) = 0;
};

// How many bytes from the stretch's start are compared: those below plan.length and
// plan.fileLength whose memory and file bytes both lie inside their views.
uint32_t ComparedLength(const ScanPlan& plan, ByteView file, ByteView memory);

// Compares memory[pos] with file[plan.fileOffset + pos] for pos below both plan.length and
// plan.fileLength, where both bytes lie inside their views; memory starts at plan.memoryStart.
// Writes the "Diff - ..." lines, possibly "too many diff !! compare stop.", then
// "Complete: %d byte diff", and tells report (when given) what it found just before that line.
// Returns the total counted. When host.StopRequested() turns true, returns the total so far and
// writes no closing line.
uint32_t RunHookWalk(const ScanPlan& plan, ByteView file, ByteView memory, WalkHost& host,
                     HookWalkReport* report = nullptr);

// One module's hook search over several stretches (its first section, then its further code
// sections): the stop rule counts across all of them.
struct HookTally {
  uint32_t total = 0;   // bytes counted so far in the module
  bool stopped = false; // "too many diff !! compare stop." was written: compare nothing more
};

// Compares one stretch as RunHookWalk does, adding to tally->total, and tells report (when given)
// what it found in this stretch at its end (behind the stop line, if any); writes no closing
// line. Does nothing once tally->stopped. Returns false when host.StopRequested() turned true:
// the module's search then ends quietly, report untold, with no closing line.
bool RunHookWalkPart(const ScanPlan& plan, ByteView file, ByteView memory, WalkHost& host,
                     HookTally* tally, HookWalkReport* report = nullptr);

// The module's closing line, "Complete: %d byte diff".
void LogHookWalkTotal(const HookTally& tally, WalkHost& host);
