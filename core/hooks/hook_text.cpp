/*
 * Turns the hook search's counts and findings into single log lines, each function cutting its
 * text to the caller's buffer and keeping no state between calls.
 */
#include "core/hooks/hook_text.h"

#include "core/base/address_text.h"
#include "core/base/line_text.h"

void FormatHookLine(char* out, size_t capacity, const HookFinding& hook) {
  if (capacity == 0) return;
  const char* bytes = Plural(hook.changed, "byte", "bytes");
  // Without a destination the line ends at the kind, so a destination of 0 is never printed as if
  // it were real. The finding's path is not part of either form.
  if (hook.hasDestination)
    FormatCut(out, capacity, "Hook - [%s] %s (%u %s) %s -> [%s] %s", AddressText::Padded(hook.address).text,
              hook.function, hook.changed, bytes, hook.kind, AddressText::Padded(hook.destination).text, hook.owner);
  else
    FormatCut(out, capacity, "Hook - [%s] %s (%u %s) %s", AddressText::Padded(hook.address).text, hook.function,
              hook.changed, bytes, hook.kind);
}

void FormatZeroLine(char* out, size_t capacity, uint64_t firstAddress, uint32_t count) {
  if (capacity == 0) return;
  FormatCut(out, capacity, "Zero - [%s] %u %s where one side is 0, first here", AddressText::Padded(firstAddress).text,
            count, Plural(count, "changed byte", "changed bytes"));
}

// A count of 0 still yields a line here, so leaving it out is up to the caller.
void FormatZeroUnlistedLine(char* out, size_t capacity, uint32_t unlisted) {
  if (capacity == 0) return;
  FormatCut(out, capacity, "Zero - %u more %s where one side is 0, not listed", unlisted,
            Plural(unlisted, "patch", "patches"));
}

void FormatSummaryLine(char* out, size_t capacity, const HookSearchCounts& counts) {
  if (capacity == 0) return;
  // Stays empty when there are no regions, so the last format adds nothing for it. The longest
  // text, with a ten-digit count, is 48 characters and fits uncut.
  char memory[64] = "";
  if (counts.memory > 0)
    FormatCut(memory, sizeof memory, ", %u %s outside every module", counts.memory,
              Plural(counts.memory, "memory region", "memory regions"));
  char skipped[32] = "";
  if (counts.skipped > 0) FormatCut(skipped, sizeof skipped, ", %u skipped", counts.skipped);
  // Both tails bring their own leading comma: 2 regions and 1 skipped end the line with ", 2
  // memory regions outside every module, 1 skipped".
  FormatCut(out, capacity, "Summary - %u %s compared, %u with changes, %u %s, %u outside every module%s%s",
            counts.modules, Plural(counts.modules, "module", "modules"), counts.withChanges, counts.hooks,
            Plural(counts.hooks, "hook", "hooks"), counts.outside, memory, skipped);
}
