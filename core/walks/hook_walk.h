// The hook search: the planned stretch of the debuggee's memory against the module's file, byte by
// byte. Each difference (neither byte 0) is logged with the instruction the host disassembles
// there, and the rest of that instruction is passed over; the walk stops at the first difference
// found once more than 50 bytes have been counted. Runs on the caller's thread.
#pragma once

#include <cstdint>

#include "core/base/byte_view.h"
#include "core/base/finding_sink.h"
#include "core/base/walk_host.h"
#include "core/pe/compare_plan.h"

// A place the walk reported with a Diff line: its offset from the stretch's start, and the length
// of the instruction the host disassembled there (0 when the dump held no byte).
struct DiffPlace {
  uint32_t pos = 0;
  uint32_t length = 0;
};

// The most Diff places kept for the explanation; later ones are still written. The stop rule
// leaves at most 51 when each instruction counts a byte.
constexpr uint32_t kMaxDiffPlaces = 64;

struct HookWalkResult {
  uint32_t total = 0;               // bytes counted, those of earlier stretches of the module included
  bool stopped = false;             // the stop rule fired
  bool cancelled = false;           // host.StopRequested() turned true
  DiffPlace places[kMaxDiffPlaces]; // ascending, each below ComparedLength
  uint32_t placeCount = 0;
  // Below this offset every place the walk reported is in places: ComparedLength, or where the
  // walk stopped, was cancelled or found a place beyond kMaxDiffPlaces.
  uint32_t end = 0;
};

// How many bytes from the stretch's start are compared: those below plan.length and
// plan.fileLength whose memory and file bytes both lie inside their views.
uint32_t ComparedLength(const ScanPlan& plan, ByteView file, ByteView memory);

// Compares memory[pos] with file[plan.fileOffset + pos] for pos below ComparedLength; memory
// starts at plan.memoryStart. Writes the Diff findings only: what explains them and the outcome
// that ends the comparison are the caller's. totalBefore is what earlier stretches of the same
// module counted, for the stop rule.
HookWalkResult RunHookWalk(const ScanPlan& plan, ByteView file, ByteView memory, WalkHost& host, FindingSink& findings,
                           uint32_t totalBefore = 0);
