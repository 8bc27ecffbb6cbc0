// The hook search: the planned stretch of the debuggee's memory against the module's file, byte by
// byte. Each difference (neither byte 0) is logged with the instruction the host disassembles
// there, and the rest of that instruction is passed over; the walk stops at the first difference
// found once more than 50 bytes have been counted. Runs on the caller's thread.
#pragma once

#include <cstdint>

#include "byte_view.h"
#include "compare_plan.h"
#include "walk_host.h"

// Where the walk reported differences: positions within the stretch and the bytes it counted for
// each (the dump's bytes, possibly 0). The first kCapacity are kept.
struct DiffPlaces {
  static constexpr uint32_t kCapacity = 64;
  uint32_t pos[kCapacity];
  uint32_t length[kCapacity];
  uint32_t count = 0;
  uint32_t dropped = 0; // places beyond the capacity
};

struct HookWalkResult {
  uint32_t total = 0;     // bytes counted, those before the walk included
  bool stopped = false;   // the stop rule fired
  bool cancelled = false; // host.StopRequested() turned true
  DiffPlaces places;
};

// Compares memory[pos] with file[plan.fileOffset + pos] for pos below both plan.length and
// plan.fileLength, where both bytes lie inside their views; memory starts at plan.memoryStart.
// Writes the "Diff - ..." lines only; the lines that end the comparison are the caller's.
// totalBefore counts what earlier stretches of the same module found, for the stop rule.
HookWalkResult RunHookWalk(const ScanPlan& plan, ByteView file, ByteView memory, WalkHost& host,
                           uint32_t totalBefore = 0);
