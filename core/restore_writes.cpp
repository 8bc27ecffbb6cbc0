#include "restore_writes.h"

RestoreTotals RunRestore(const RestorePlan& plan, RestoreHost& host, FindingSink& findings) {
  RestoreTotals totals;
  bool whole[kMaxRestoreWrites] = {};
  for (uint32_t i = 0; i < plan.count; ++i) {
    const RestoreWrite& write = plan.writes[i];
    const uint32_t written = host.Write(write.address, BytesAfter(plan, write), write.length);
    whole[i] = written >= write.length;
    if (whole[i]) {
      ++totals.places;
      totals.bytes += write.length;
    } else {
      ++totals.failed;
    }
    findings.Write(RestoredFinding{&plan, &write, written, host.PathOf(write.base)});
  }
  totals.modules = DistinctBases(plan, whole);
  totals.leftOut = plan.leftOut;
  findings.Write(totals);
  return totals;
}
