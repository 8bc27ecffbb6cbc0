// A stretch of the debuggee read in bulk through the debugger's process handle, which gives the
// debugger's own breakpoints in as INT3 bytes where the host's read takes them out: every page
// holding a byte that may be one (0xCC), or a byte the file does not hold, is read again through
// the host, so the copy is what the host's read gives, at the cost of one read of the system.
#pragma once

#include <cstdint>

#include "core/base/byte_view.h"
#include "core/pe/compare_plan.h"

// Where a stretch may be read in bulk: the debugger's handle of the debuggee (its own, never
// closed; null: no bulk read), and the module's file the stretch's bytes should read as.
struct BulkSource {
  void* process = nullptr;
  ByteView file;
};

// Copies plan's stretch into memory (plan.length bytes) as the host would read it; false when
// the copy must be the host's own: the bulk read failed or came short, too many pages need the
// host, or the host read one of them short. memory then holds anything.
bool CopyInBulk(const ScanPlan& plan, const BulkSource& source, uint8_t* memory);
