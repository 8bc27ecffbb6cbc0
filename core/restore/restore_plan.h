// Writing the file's bytes back over what the hook search found changed: the plan of writes and
// the two kinds of write it holds, which RestorePlanner adds from what a module's search found.
// The plan keeps copies of the bytes, so it outlives the module's buffers; it is bounded and
// allocates nothing. Pure.
#pragma once

#include <cstdint>

#include "core/base/byte_view.h"
#include "core/base/finding.h"
#include "core/pe/compare_plan.h"
#include "core/walks/changed_bytes.h"

enum class RestoreTarget {
  Code,        // a patch of a compared stretch
  ImportSlot,  // an import address table slot: the value the loader put there
  ExportEntry, // an export address table entry: the RVA the file holds
};

// "code", "import_slot", "export_entry".
const char* RestoreTargetWord(RestoreTarget target);

constexpr uint32_t kMaxRestoreWrites = 1024;
// A longer patch is left out: its line and record would be cut.
constexpr uint32_t kMaxRestoreWriteLength = 1024;
// The bytes of every write, before and after.
constexpr uint32_t kRestorePoolSize = 65536;

struct RestoreWrite {
  RestoreTarget target = RestoreTarget::Code;
  uint64_t base = 0;    // of the module the place lies in
  uint64_t address = 0; // where the bytes go
  uint32_t length = 0;  // 1 to kMaxRestoreWriteLength
  uint32_t at = 0;      // in the plan's pool: the bytes in memory now, then the file's
};

// About 84 KiB: the plug-in takes it from calloc, and all zero is the empty plan.
struct RestorePlan {
  RestoreWrite writes[kMaxRestoreWrites];
  uint32_t count = 0;
  uint32_t leftOut = 0; // places found but not planned: too long, or the plan was full
  uint8_t pool[kRestorePoolSize];
  uint32_t used = 0;
};

// A write's bytes as memory held them when the search read it, and the file's, to be written.
const uint8_t* BytesBefore(const RestorePlan& plan, const RestoreWrite& write);
const uint8_t* BytesAfter(const RestorePlan& plan, const RestoreWrite& write);

// Adds one Code write per patch of the stretch (ChangedRuns or GroupPatches over the same plan and copies), in
// the module loaded at base: at stretch.memoryStart + patch.start, the file's bytes from
// stretch.fileOffset + patch.start over the memory copy's from patch.start, to patch.end. A
// patch that does not lie inside both copies is passed over; one longer than
// kMaxRestoreWriteLength, or that finds the plan full, is counted in leftOut.
void PlanPatchWrites(RestorePlan& plan, uint64_t base, const ScanPlan& stretch, ByteView file, ByteView memory,
                     const Patch* patches, uint32_t count);

// Adds the write of a value of size bytes (4 or 8; 4 unless said), little-endian (an import slot's expected
// value, an export entry's RVA from the file) over now, the value read there; nothing when they
// are equal. Counted in leftOut when the plan is full.
void PlanValueWrite(RestorePlan& plan, RestoreTarget target, uint64_t base, uint64_t address, uint64_t now,
                    uint64_t value, uint32_t size = 4);

// What the plan would write, for the question asked before.
struct RestoreCounts {
  uint32_t places = 0;
  uint32_t bytes = 0;
  uint32_t modules = 0; // distinct bases
  uint32_t leftOut = 0;
};

RestoreCounts CountRestorePlan(const RestorePlan& plan);

// Modules among the writes whose flag is set (all of them when chosen is null): each base once.
uint32_t DistinctBases(const RestorePlan& plan, const bool* chosen);

// What a restore wrote.
struct RestoreTotals {
  uint32_t places = 0;  // written whole
  uint32_t bytes = 0;   // of those places
  uint32_t modules = 0; // distinct bases among them
  uint32_t failed = 0;  // places the debugger refused or cut short
  uint32_t leftOut = 0; // the plan's
};
FINDING_KIND_OF(RestoreTotals, Restore);
