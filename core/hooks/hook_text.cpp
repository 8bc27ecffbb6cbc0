#include "core/hooks/hook_text.h"

#include <cstdio>

#include "core/base/line_text.h"

namespace {

constexpr uint32_t kPageGuard = 0x100;
constexpr uint32_t kPageNoCache = 0x200;

const char* ProtectionText(uint32_t access) {
  switch (access) {
  case 0x01: return "none";
  case 0x02: return "R";
  case 0x04: return "RW";
  case 0x08: return "RWC";
  case 0x10: return "X";
  case 0x20: return "RX";
  case 0x40: return "RWX";
  case 0x80: return "RWXC";
  default: return nullptr;
  }
}

const char* KindText(uint32_t type) {
  switch (type) {
  case kMemImage: return "image";
  case kMemMapped: return "mapped";
  case kMemPrivate: return "private";
  default: return nullptr;
  }
}

} // namespace

void FormatHookLine(char* out, size_t capacity, const HookFinding& hook) {
  if (capacity == 0) return;
  const char* bytes = Plural(hook.changed, "byte", "bytes");
  if (hook.hasDestination)
    std::snprintf(out, capacity, "Hook - [0x%08X] %s (%u %s) %s -> [0x%08X] %s", hook.address, hook.function,
                  hook.changed, bytes, hook.kind, hook.destination, hook.owner);
  else
    std::snprintf(out, capacity, "Hook - [0x%08X] %s (%u %s) %s", hook.address, hook.function, hook.changed,
                  bytes, hook.kind);
}

void FormatMemoryType(char* out, size_t capacity, uint32_t type) {
  if (capacity == 0) return;
  const char* known = KindText(type);
  if (known != nullptr)
    std::snprintf(out, capacity, "%s", known);
  else
    std::snprintf(out, capacity, "type 0x%X", type);
}

void FormatProtection(char* out, size_t capacity, uint32_t protect) {
  if (capacity == 0) return;
  const uint32_t modifiers = kPageGuard | kPageNoCache;
  const char* access = ProtectionText(protect & ~modifiers);
  if (access == nullptr) {
    std::snprintf(out, capacity, "0x%X", protect);
    return;
  }
  std::snprintf(out, capacity, "%s%s%s", access, (protect & kPageGuard) ? " guard" : "",
                (protect & kPageNoCache) ? " nocache" : "");
}

void FormatOutsideOwner(char* out, size_t capacity, const MemoryRegion& region) {
  if (capacity == 0) return;
  if (!region.queried) {
    std::snprintf(out, capacity, "outside every module (unknown)");
    return;
  }
  if (region.state == kMemFree) {
    std::snprintf(out, capacity, "outside every module (free)");
    return;
  }
  char kind[16];
  FormatMemoryType(kind, sizeof kind, region.type);
  char protection[32];
  if (region.state == kMemReserve)
    std::snprintf(protection, sizeof protection, "reserved");
  else
    FormatProtection(protection, sizeof protection, region.protect);
  std::snprintf(out, capacity, "outside every module (%s, %s)", kind, protection);
}

void FormatZeroLine(char* out, size_t capacity, uint32_t firstAddress, uint32_t count) {
  if (capacity == 0) return;
  std::snprintf(out, capacity, "Zero - [0x%08X] %u %s where one side is 0, first here", firstAddress,
                count, Plural(count, "changed byte", "changed bytes"));
}

void FormatZeroUnlistedLine(char* out, size_t capacity, uint32_t unlisted) {
  if (capacity == 0) return;
  std::snprintf(out, capacity, "Zero - %u more %s where one side is 0, not listed", unlisted,
                Plural(unlisted, "patch", "patches"));
}

void FormatSummaryLine(char* out, size_t capacity, const HookSearchCounts& counts) {
  if (capacity == 0) return;
  char memory[64] = "";
  if (counts.memory > 0)
    std::snprintf(memory, sizeof memory, ", %u %s outside every module", counts.memory,
                  Plural(counts.memory, "memory region", "memory regions"));
  std::snprintf(out, capacity, "Summary - %u %s compared, %u with changes, %u %s, %u outside every module%s",
                counts.modules, Plural(counts.modules, "module", "modules"), counts.withChanges,
                counts.hooks, Plural(counts.hooks, "hook", "hooks"), counts.outside, memory);
}
