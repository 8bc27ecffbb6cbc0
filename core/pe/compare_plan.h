// Which stretch of a loaded module the scans look at: the first section (or, for the hook search,
// any further code section), behind the import address table when the table opens it, and never
// beyond the image as the loader maps it. Pure functions of their arguments: any thread may call
// them.
#pragma once

#include <cstdint>

#include "core/pe/pe_headers.h"

struct ScanPlan {
  uint64_t memoryStart = 0; // first debuggee address of the stretch
  uint32_t fileOffset = 0;  // file offset of the byte that corresponds to memoryStart
  uint32_t length = 0;      // bytes in the stretch; memoryStart + length never passes the top of the address space
  uint32_t fileLength = 0;  // bytes from the start backed by the section's raw data and the file
  bool iatLeftOut = false;  // the IAT opens the section and is left out of the comparison
};

enum class PlanStatus {
  Ok,
  IatTooLarge,              // the IAT that opens the first section is larger than the section
  ImageOutsideAddressSpace, // the stretch would pass the top of the debuggee's address space
};

// Short lower-case reason for a log line, e.g. "IAT larger than the first section"; an address space
// is named by the debuggee's width.
const char* PlanStatusText(PlanStatus status);

// Plans the stretch of the module loaded at base, whose file of fileSize bytes gave headers.
// On any status but Ok, *out is left untouched.
PlanStatus PlanStretch(const PeHeaders& headers, uint64_t base, uint32_t fileSize, ScanPlan* out);

// The same rules for any section of that module (PlanStretch is this with headers.firstSection).
// IatTooLarge then means the IAT opening this section is larger than it.
PlanStatus PlanSectionStretch(const PeHeaders& headers, const SectionHeader& section, uint64_t base, uint32_t fileSize,
                              ScanPlan* out);

// Whether a hook search skips the module as packed: no IAT directory (RVA or size 0), unless the
// module's path contains "ntdll.dll", which the caller tests.
bool SkipAsPacked(const PeHeaders& headers, bool pathHasNtdll);
