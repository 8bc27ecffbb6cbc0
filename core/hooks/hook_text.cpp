#include "core/hooks/hook_text.h"

#include "core/base/line_text.h"

void FormatHookLine(char* out, size_t capacity, const HookFinding& hook) {
  if (capacity == 0) return;
  const char* bytes = Plural(hook.changed, "byte", "bytes");
  if (hook.hasDestination)
    FormatCut(out, capacity, "Hook - [0x%08X] %s (%u %s) %s -> [0x%08X] %s", hook.address, hook.function, hook.changed,
              bytes, hook.kind, hook.destination, hook.owner);
  else
    FormatCut(out, capacity, "Hook - [0x%08X] %s (%u %s) %s", hook.address, hook.function, hook.changed, bytes,
              hook.kind);
}

void FormatZeroLine(char* out, size_t capacity, uint32_t firstAddress, uint32_t count) {
  if (capacity == 0) return;
  FormatCut(out, capacity, "Zero - [0x%08X] %u %s where one side is 0, first here", firstAddress, count,
            Plural(count, "changed byte", "changed bytes"));
}

void FormatZeroUnlistedLine(char* out, size_t capacity, uint32_t unlisted) {
  if (capacity == 0) return;
  FormatCut(out, capacity, "Zero - %u more %s where one side is 0, not listed", unlisted,
            Plural(unlisted, "patch", "patches"));
}

void FormatSummaryLine(char* out, size_t capacity, const HookSearchCounts& counts) {
  if (capacity == 0) return;
  char memory[64] = "";
  if (counts.memory > 0)
    FormatCut(memory, sizeof memory, ", %u %s outside every module", counts.memory,
              Plural(counts.memory, "memory region", "memory regions"));
  char skipped[32] = "";
  if (counts.skipped > 0) FormatCut(skipped, sizeof skipped, ", %u skipped", counts.skipped);
  FormatCut(out, capacity, "Summary - %u %s compared, %u with changes, %u %s, %u outside every module%s%s",
            counts.modules, Plural(counts.modules, "module", "modules"), counts.withChanges, counts.hooks,
            Plural(counts.hooks, "hook", "hooks"), counts.outside, memory, skipped);
}
