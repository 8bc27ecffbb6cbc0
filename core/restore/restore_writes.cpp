#include "core/restore/restore_writes.h"

#include <cstring>

RestoreTotals RunRestore(const RestorePlan& plan, RestoreHost& host, FindingSink& findings) {
  RestoreTotals totals;
  bool whole[kMaxRestoreWrites] = {};
  for (uint32_t i = 0; i < plan.count; ++i) {
    const RestoreWrite& write = plan.writes[i];
    uint8_t now[kMaxRestoreWriteLength];
    const bool changed = !host.Read(write.address, now, write.length) ||
                         std::memcmp(now, BytesBefore(plan, write), write.length) != 0;
    const uint32_t written = changed ? 0 : host.Write(write.address, BytesAfter(plan, write), write.length);
    whole[i] = written >= write.length;
    if (whole[i]) {
      ++totals.places;
      totals.bytes += write.length;
    } else {
      ++totals.failed;
    }
    findings.Write(RestoredFinding{&plan, &write, written, host.PathOf(write.base), changed});
  }
  totals.modules = DistinctBases(plan, whole);
  totals.leftOut = plan.leftOut;
  findings.Write(totals);
  return totals;
}
