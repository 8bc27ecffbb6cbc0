// The XOR sweep: the planned stretch of the debuggee's memory disassembled instruction after
// instruction from its first byte; each instruction that starts, with no prefix, with opcode 30,
// 31, 32, 34 or 35 is logged unless it is a listed register-clearing encoding. Drives the progress
// bar across the stretch. Runs on the caller's thread.
#pragma once

#include "core/base/byte_view.h"
#include "core/base/finding_sink.h"
#include "core/base/walk_host.h"
#include "core/pe/compare_plan.h"

// memory is the copy of the stretch starting at plan.memoryStart. Writes the Xor findings only.
// Posts the range 0..plan.length, positions at least a thousandth of the range apart, and finally
// plan.length. When host.StopRequested() turns true, returns false without the final position.
bool RunXorWalk(const ScanPlan& plan, ByteView memory, WalkHost& host, FindingSink& findings);
