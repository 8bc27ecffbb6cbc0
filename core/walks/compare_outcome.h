// How one module's comparison ended, and the lines that say so. Every line that ends a comparison
// is made here and nowhere else, so a comparison that could not be made never reads as clean.
// Pure: any thread may call it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/finding.h"
#include "core/base/scan_mode.h"
#include "core/walks/hook_walk.h"

enum class CompareStatus {
  NotRun,         // no process: nothing is logged
  UnknownModule,  // the host knows no module at the base
  PathTooLong,    // the system-directory path of the module does not fit
  FileUnreadable, // the module's file cannot be opened or its size taken
  FileReadShort,  // the file delivered fewer bytes than its size: nothing compared
  NoMemory,       // a buffer for the file or the memory copy could not be allocated
  NotPeImage,     // the file is not a PE32 image (reason says why)
  BadPlan,        // no sound stretch to compare (reason says why)
  Packed,         // no IAT directory: a hook search skips it
  Untrusted,      // the module is not what the module list claims, or its file is not the image (reason)
  Changed,        // the module was loaded, unloaded or moved while it was scanned
  Compared,       // the whole stretch was compared or swept
  MemoryShort,    // the host delivered only part of the stretch; that part was compared or swept
  NoCodeInFile,   // the hook search ran, but the file holds no byte of the code it compares
  Cancelled,      // the debugger is closing: the comparison ends without a closing line
  Fault,          // an exception reached the guard
};

struct CompareOutcome {
  CompareStatus status = CompareStatus::NotRun;
  ScanMode mode = ScanMode::None; // the scan: ScanMode::Hook or ScanMode::Xor
  uint32_t differences = 0;       // bytes the hook search counted
  bool stopped = false;           // the hook search's stop rule fired
  uint32_t delivered = 0;         // FileReadShort, MemoryShort: bytes delivered ...
  uint32_t wanted = 0;            // ... of so many
  uint32_t compared = 0;          // MemoryShort: bytes from the start that were compared or swept
  const char* reason = "";        // NotPeImage, BadPlan, Untrusted: short lower-case text
  uint32_t faultCode = 0;         // Fault
  uint64_t faultAddress = 0;      // Fault: where it was raised
  bool found = false;             // the hook search found a change: a changed byte (a Diff or zero place),
                                  // a slot or entry that leads elsewhere, a header that differs
  uint32_t notChecked = 0;        // the hook search: the parts it could not check (NotCheckedPart bits)
};
FINDING_KIND_OF(CompareOutcome, Outcome);

// The parts of a module a hook search may leave unchecked, each named in the module's record.
enum NotCheckedPart : uint32_t {
  kSectionsNotChecked = 1, // a code section beyond the first was not compared
  kImportsNotChecked = 2,  // an import slot, an imported module or the module list
  kExportsNotChecked = 4,  // the export table in the file or the export address table in memory
};

// The module the lines are about; path is the one whose file was read (may be empty).
struct ModuleLabel {
  uint32_t pid = 0;
  uint64_t base = 0;
  const char* path = "";
};

// An outcome with only its status (and reason) set.
CompareOutcome OutcomeOf(CompareStatus status, const char* reason = "");

// The outcome of a hook search that ran over its stretches to the end (or was cancelled).
CompareOutcome HookSearchOutcome(const HookWalkResult& walk);

// True when the comparison ran over the module to its end, whether or not its code could be
// compared: it counts among the modules an all-modules hook search compared.
bool RanOverModule(const CompareOutcome& outcome);

// True when the comparison ran, checked everything and found nothing: the only outcome a user may
// read as clean.
bool IsClean(const CompareOutcome& outcome);

// Line `index` (from 0) of the lines that end the comparison of module into out (capacity counts
// the NUL), cut to fit; false, and the empty text, when there is no such line. None when the
// comparison did not run or was cancelled, or for a whole XOR sweep; two when the stop rule cut
// the hook search short: "too many diff !! compare stop." first.
bool FormatOutcomeLine(char* out, size_t capacity, const CompareOutcome& outcome, const ModuleLabel& module,
                       uint32_t index);
