// The hook search's explaining lines: one per patch, the places with a 0 on one side, and the all-modules summary. Each
// writes a NUL-terminated text into out (capacity counts the NUL; cut to it, always terminated when capacity > 0).
// Texts from modules and the debuggee are only ever arguments, never formats.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/finding.h"

// Room for any Hook line: a function's and an owner's name of at most 599 characters each.
constexpr size_t kHookLineSize = 1536;

// "Hook - [0x63082350] zlib1.dll!crc32 (5 bytes) JMP -> [0x004015B0] test_debuggee.exe+0x15B0";
// "(1 byte)" for one; without " -> ..." when there is no destination.
void FormatHookLine(char* out, size_t capacity, const HookFinding& hook);

// "Zero - [0x00401234] 3 changed bytes where one side is 0, first here" ("1 changed byte").
void FormatZeroLine(char* out, size_t capacity, uint64_t firstAddress, uint32_t count);
// "Zero - 12 more patches where one side is 0, not listed" ("1 more patch"): those beyond the
// Hook lines a module gets for patches without a Diff line.
void FormatZeroUnlistedLine(char* out, size_t capacity, uint32_t unlisted);

struct HookSearchCounts {
  uint32_t modules = 0;     // modules compared
  uint32_t withChanges = 0; // of them, modules with a changed byte (a Diff place or a zero place)
  uint32_t hooks = 0;       // Hook lines written
  uint32_t outside = 0;     // of them, hooks whose destination no module holds
  uint32_t memory = 0;      // places of executable memory no module accounts for (Memory lines)
  uint32_t skipped = 0;     // modules skipped as not what they claim (not compared)
};
FINDING_KIND_OF(HookSearchCounts, Summary);

// "Summary - 42 modules compared, 1 with changes, 3 hooks, 1 outside every module"
// ("1 module", "1 hook"), ", 2 memory regions outside every module" behind it when there are
// any ("1 memory region"), and ", 1 skipped" last when a module was skipped.
void FormatSummaryLine(char* out, size_t capacity, const HookSearchCounts& counts);
