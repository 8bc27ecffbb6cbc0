#include "core/restore/restore_plan.h"

#include <cstring>

namespace {

// Appends a write of length bytes: now, then the file's. False (counted in leftOut) when the
// write is too long or the plan has no room left.
bool Add(RestorePlan& plan, RestoreTarget target, uint64_t base, uint64_t address, const uint8_t* now,
         const uint8_t* file, uint32_t length) {
  if (length > kMaxRestoreWriteLength || plan.count >= kMaxRestoreWrites || 2 * length > kRestorePoolSize - plan.used) {
    ++plan.leftOut;
    return false;
  }
  RestoreWrite& write = plan.writes[plan.count++];
  write.target = target;
  write.base = base;
  write.address = address;
  write.length = length;
  write.at = plan.used;
  std::memcpy(plan.pool + plan.used, now, length);
  std::memcpy(plan.pool + plan.used + length, file, length);
  plan.used += 2 * length;
  return true;
}

} // namespace

uint32_t DistinctBases(const RestorePlan& plan, const bool* chosen) {
  uint32_t modules = 0;
  for (uint32_t i = 0; i < plan.count; ++i) {
    if (chosen != nullptr && !chosen[i]) continue;
    bool seen = false;
    for (uint32_t j = 0; j < i && !seen; ++j)
      seen = (chosen == nullptr || chosen[j]) && plan.writes[j].base == plan.writes[i].base;
    if (!seen) ++modules;
  }
  return modules;
}

const char* RestoreTargetWord(RestoreTarget target) {
  switch (target) {
  case RestoreTarget::Code: return "code";
  case RestoreTarget::ImportSlot: return "import_slot";
  case RestoreTarget::ExportEntry: return "export_entry";
  }
  return "code";
}

const uint8_t* BytesBefore(const RestorePlan& plan, const RestoreWrite& write) { return plan.pool + write.at; }

const uint8_t* BytesAfter(const RestorePlan& plan, const RestoreWrite& write) {
  return plan.pool + write.at + write.length;
}

void PlanPatchWrites(RestorePlan& plan, uint64_t base, const ScanPlan& stretch, ByteView file, ByteView memory,
                     const Patch* patches, uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) {
    const Patch& patch = patches[k];
    if (patch.end <= patch.start) continue;
    const uint32_t length = patch.end - patch.start;
    const uint64_t fileAt = uint64_t{stretch.fileOffset} + patch.start;
    if (!memory.Contains(patch.start, length) || fileAt > file.size || length > file.size - fileAt) continue;
    Add(plan, RestoreTarget::Code, base, stretch.memoryStart + patch.start, memory.data + patch.start,
        file.data + fileAt, length);
  }
}

void PlanValueWrite(RestorePlan& plan, RestoreTarget target, uint64_t base, uint64_t address, uint64_t now,
                    uint64_t value, uint32_t size) {
  if (now == value) return;
  uint8_t before[8];
  uint8_t after[8];
  for (uint32_t i = 0; i < size && i < sizeof before; ++i) {
    before[i] = static_cast<uint8_t>(now >> (8 * i));
    after[i] = static_cast<uint8_t>(value >> (8 * i));
  }
  Add(plan, target, base, address, before, after, size < sizeof before ? size : sizeof before);
}

RestoreCounts CountRestorePlan(const RestorePlan& plan) {
  RestoreCounts counts;
  counts.places = plan.count;
  for (uint32_t i = 0; i < plan.count; ++i) counts.bytes += plan.writes[i].length;
  counts.modules = DistinctBases(plan, nullptr);
  counts.leftOut = plan.leftOut;
  return counts;
}
