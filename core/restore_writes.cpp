#include "restore_writes.h"

#include "restore_text.h"

RestoreTotals RunRestore(const RestorePlan& plan, RestoreHost& host) {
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
    char line[kRestoreLineSize];
    FormatRestoreLine(line, sizeof line, write.target, write.address, write.length,
                      BytesBefore(plan, write), BytesAfter(plan, write), written);
    host.Finding(write.address, line);
    host.Restored(plan, write, written);
  }
  totals.modules = DistinctBases(plan, whole);
  totals.leftOut = plan.leftOut;
  char line[kRestoreLineSize];
  FormatRestoreDoneLine(line, sizeof line, totals);
  host.Log("%s", line);
  return totals;
}
