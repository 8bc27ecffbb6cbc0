#include "core/memory/memory_region.h"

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

void FormatMemoryType(char* out, size_t capacity, uint32_t type) {
  if (capacity == 0) return;
  const char* known = KindText(type);
  if (known != nullptr)
    FormatCut(out, capacity, "%s", known);
  else
    FormatCut(out, capacity, "type 0x%X", type);
}

void FormatProtection(char* out, size_t capacity, uint32_t protect) {
  if (capacity == 0) return;
  const uint32_t modifiers = kPageGuard | kPageNoCache;
  const char* access = ProtectionText(protect & ~modifiers);
  if (access == nullptr) {
    FormatCut(out, capacity, "0x%X", protect);
    return;
  }
  FormatCut(out, capacity, "%s%s%s", access, (protect & kPageGuard) ? " guard" : "",
            (protect & kPageNoCache) ? " nocache" : "");
}

void FormatOutsideOwner(char* out, size_t capacity, const MemoryRegion& region) {
  if (capacity == 0) return;
  if (!region.queried) {
    FormatCut(out, capacity, "outside every module (unknown)");
    return;
  }
  if (region.state == kMemFree) {
    FormatCut(out, capacity, "outside every module (free)");
    return;
  }
  char kind[16];
  FormatMemoryType(kind, sizeof kind, region.type);
  char protection[32];
  if (region.state == kMemReserve)
    FormatCut(protection, sizeof protection, "reserved");
  else
    FormatProtection(protection, sizeof protection, region.protect);
  FormatCut(out, capacity, "outside every module (%s, %s)", kind, protection);
}
