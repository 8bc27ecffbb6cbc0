// The changed bytes of a compared stretch (memory byte != file byte, 0 included), read directly
// from the two copies: grouped into patches around the hook walk's Diff places, and the places no
// Diff line lists because one side is 0. Offsets count from the stretch's start; only the first
// ComparedLength bytes are looked at. Pure functions: any thread may call them.
#pragma once

#include <cstdint>

#include "core/base/byte_view.h"
#include "core/pe/compare_plan.h"
#include "core/walks/hook_walk.h"

// Diff places join one patch when at most this many bytes lie between one's instruction and the
// next place: a patch that rewrites a longer instruction with a shorter one leaves its tail
// unchanged, and a displacement's zero bytes are never Diff places; both span less than a 32-bit
// field. Two separate hooks lie farther apart (a function's prologue is at least 5 bytes away
// from the next function's).
constexpr uint32_t kPatchGap = 4;

struct Patch {
  uint32_t start = 0;      // the first changed byte
  uint32_t end = 0;        // one past the last changed byte
  uint32_t changed = 0;    // changed bytes in [start, end), at least 1
  uint32_t coveredEnd = 0; // one past its last Diff place's instruction (at least end)
};

// Groups places (ascending, as RunHookWalk hands them over) into patches: a run of places whose
// instructions (each at least one byte) touch or lie at most kPatchGap bytes apart. A patch's
// extent is what the two copies show within its places' instructions: from the first changed
// byte to the last, so a Diff line's instruction that swallowed later changed bytes still has
// them counted, and unchanged bytes at the end are not. A run with no changed byte (places that
// are not differences) gives none. Writes at most capacity patches into out, ascending and
// disjoint, and returns how many.
uint32_t GroupPatches(const ScanPlan& plan, ByteView file, ByteView memory, const DiffPlace* places, uint32_t count,
                      Patch* out, uint32_t capacity);

struct ZeroPlaces {
  uint32_t count = 0; // changed bytes where the memory byte or the file byte is 0
  uint32_t first = 0; // offset of the first of them; 0 when there is none
};

// Counts the changed bytes with a 0 on one side over the compared stretch.
ZeroPlaces CountZeroPlaces(const ScanPlan& plan, ByteView file, ByteView memory);

// The runs of changed bytes (0 included) of the compared stretch, one at a time, ascending: runs
// joined when at most kPatchGap unchanged bytes lie between (start, end and changed set;
// coveredEnd = end). plan, file and memory must outlive it.
class ChangedRunWalk {
public:
  ChangedRunWalk(const ScanPlan& plan, ByteView file, ByteView memory);
  // The next run into *run; false at the end.
  bool Next(Patch* run);

private:
  const uint8_t* file_ = nullptr;   // the stretch's bytes in the file ...
  const uint8_t* memory_ = nullptr; // ... and in memory
  uint32_t length_ = 0;             // ComparedLength
  uint32_t pos_ = 0;                // where the next run is looked for
};

// Every run of ChangedRunWalk: what a restore writes back, whether or not a Diff line lists it.
// Writes at most capacity runs into out, ascending, and returns how many; the count of those that
// did not fit goes to *more.
uint32_t ChangedRuns(const ScanPlan& plan, ByteView file, ByteView memory, Patch* out, uint32_t capacity,
                     uint32_t* more);

// The runs of ChangedRunWalk that end at or before end (the offset the hook walk reached) and
// touch none of patches (GroupPatches over the same copies: ascending, from start to coveredEnd):
// patches no Diff line lists, made of bytes with a 0 on one side. Writes at most capacity into
// out, ascending, and returns how many; the count of those that did not fit goes to *more.
uint32_t PatchesWithoutDiff(const ScanPlan& plan, ByteView file, ByteView memory, uint32_t end, const Patch* patches,
                            uint32_t count, Patch* out, uint32_t capacity, uint32_t* more);
