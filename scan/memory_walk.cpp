#include "scan/memory_walk.h"

#include <cstdio>

#include "core/memory_content.h"
#include "core/memory_places.h"
#include "host/path_size.h"
#include "scan/debuggee_regions.h"
#include "scan/finding_log.h"
#include "scan/mapped_files.h"
#include "scan/scan_session.h"
#include "scan/walk_host_adapter.h"

namespace {

class DebuggeeRegions : public RegionQuery {
public:
  explicit DebuggeeRegions(HANDLE process) : process_(process) {}
  bool Query(uint32_t address, AddressRegion* out) override { return QueryRegion(process_, address, out); }

private:
  HANDLE process_;
};

// Each place's Memory line, up to kMaxMemoryLines; the rest only counted.
class MemoryLines : public PlaceSink {
public:
  MemoryLines(HANDLE process, ScanSession& session, FindingLog& log)
      : files_(process), session_(session), log_(log) {
    destinations_ = session.Destinations(&destinationCount_);
  }

  bool Take(const MemoryPlace& place) override {
    if (host_.StopRequested()) return false;
    if (lines_ == kMaxMemoryLines) {
      ++rest_;
      return true;
    }
    PlaceContents contents;
    ReadPlaceContents(place, session_.Memory(), host_, &contents);
    char path[kPathSize] = "";
    if (contents.content == MemoryContent::MappedImage) files_.PathAt(place.allocationBase, path, sizeof path);
    const uint32_t hooks = CountLeadingInto(destinations_, destinationCount_, place.base, place.size);
    log_.Write(PlaceFinding(place, contents, path, hooks));
    ++lines_;
    return true;
  }

  uint32_t Rest() const { return rest_; }

private:
  MappedFiles files_;
  ScanSession& session_;
  FindingLog& log_;
  WalkHostAdapter host_;
  const uint32_t* destinations_ = nullptr;
  uint32_t destinationCount_ = 0;
  uint32_t lines_ = 0;
  uint32_t rest_ = 0;
};

void WriteAboutTheWalk(FindingLog& log, const char* reason) {
  MemoryFinding finding;
  finding.reason = reason;
  log.Write(finding);
}

} // namespace

void WalkDebuggeeMemory(uint32_t pid, ScanSession& session) {
  FindingLog log(ModuleLabel{pid});
  const HANDLE process = DebuggeeProcess();
  if (process == nullptr) {
    WriteAboutTheWalk(log, "the debuggee's memory was not walked: the debugger gave no process handle");
    return;
  }
  const ModuleSet modules = session.Modules();
  DebuggeeRegions regions(process);
  MemoryLines lines(process, session, log);
  const PlaceWalk walk = WalkPlaces(regions, modules.modules, modules.count, lines);
  if (walk.ended) return;
  if (walk.noMemory) {
    WriteAboutTheWalk(log, "the debuggee's memory was not walked: no memory to order its modules");
  } else if (!walk.answered) {
    // A debuggee that has ended has no memory to walk; its modules' lines say so already.
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return;
    WriteAboutTheWalk(log, "the debuggee's memory was not walked: the system answered no query about it");
  }
  if (lines.Rest() > 0) {
    char reason[64];
    std::snprintf(reason, sizeof reason, "%u more regions outside every module", lines.Rest());
    WriteAboutTheWalk(log, reason);
  }
  session.counts.memory += walk.places;
}
