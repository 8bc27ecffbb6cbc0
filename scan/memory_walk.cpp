#include "scan/memory_walk.h"

#include "core/memory/memory_report.h"
#include "core/memory/summary_counter.h"
#include "scan/debuggee/debuggee_regions.h"
#include "scan/debuggee/mapped_files.h"
#include "scan/finding_log.h"
#include "scan/session/scan_session.h"
#include "scan/walk_host_adapter.h"

namespace {

class DebuggeeRegions : public RegionQuery {
public:
  explicit DebuggeeRegions(HANDLE process) : process_(process) {}
  bool Query(uint64_t address, AddressRegion* out) override { return QueryRegion(process_, address, out); }

private:
  HANDLE process_;
};

} // namespace

void WalkDebuggeeMemory(uint32_t pid, ScanSession& session) {
  FindingLog log(ModuleLabel{pid});
  SummaryCounter findings(session.counts, log);
  const HANDLE process = session.Process();
  if (process == nullptr) {
    WriteMemoryReason(findings, "the debuggee's memory was not walked: the debugger gave no process handle");
    return;
  }
  const ModuleSet modules = session.Modules();
  uint32_t count = 0;
  const uint64_t* destinations = session.Destinations().Sorted(&count);
  DebuggeeRegions regions(process);
  MappedFiles files(process);
  WalkHostAdapter host;
  MemoryReport report(session.Memory(), host, files, destinations, count, findings);
  const PlaceWalk walk = WalkPlaces(regions, modules.modules, modules.count, report);
  if (walk.ended) return;
  if (walk.noMemory) {
    WriteMemoryReason(findings, "the debuggee's memory was not walked: no memory to order its modules");
  } else if (!walk.answered) {
    // A debuggee that has ended has no memory to walk; its modules' lines say so already.
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return;
    WriteMemoryReason(findings, "the debuggee's memory was not walked: the system answered no query about it");
  }
  report.Finish();
}
