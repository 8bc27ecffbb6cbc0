#include "scan/runs/scan_run.h"

#include "core/base/scan_mode.h"
#include "core/hooks/hook_text.h"
#include "core/report/status_text.h"
#include "host/path_size.h"
#include "log/log_file.h"
#include "scan/compare.h"
#include "scan/finding_log.h"
#include "scan/memory_walk.h"
#include "scan/runs/not_written.h"
#include "scan/runs/restore_run.h"
#include "scan/session/scan_session.h"
#include "scan/stop_request.h"

namespace {

// Runs compare(session) for request in one session over modules, then what the user is shown at
// the end.
template <typename Compare>
void RunScan(const ScanRequest& request, const ModuleList& modules, ScanScreen& screen, Compare compare) {
  WriteTally writes; // what the scan's lines and records came to
  ScanSession session(request.pid, &modules, request.restore);
  compare(session);
  // A debugger that is closing is not kept waiting for a box.
  if (!ScanStopRequested()) {
    if (request.restore) OfferRestore(screen, session, request.pid, session.Restore());
    char notWritten[kNotWrittenTextCapacity];
    TellNotWritten(writes, notWritten, sizeof notWritten);
    screen.TellDone(notWritten);
  }
}

void LogSummary(uint32_t pid, const HookSearchCounts& counts) {
  FindingLog summary(ModuleLabel{pid});
  summary.Write(counts);
}

} // namespace

void ScanModule(const ScanRequest& request, const ModuleList& modules, uint64_t base, ScanScreen& screen) {
  RunScan(request, modules, screen, [&](ScanSession& session) {
    DoCompare(request.pid, base, request.mode, &session, &screen);
    if (Includes(request.mode, ScanMode::Hook)) screen.PostProgressPos(100);
  });
}

bool ScanNamedModule(const ScanRequest& request, const char* text, ScanScreen& screen) {
  // One module snapshot: the module is found in the list the scan then uses.
  ModuleList modules;
  modules.Take(request.pid);
  const ListedModule* found = modules.Find(text);
  const uint64_t base = found != nullptr ? found->base : 0;
  FindingLog(ModuleLabel{request.pid, base, text}).Write(NoteFinding{ScanNote::Lookup});
  if (base == 0) return false;
  ScanModule(request, modules, base, screen);
  return true;
}

void ScanEveryModule(const ScanRequest& request, const ModuleList& modules, ScanScreen& screen) {
  if (!modules.Taken()) return;
  RunScan(request, modules, screen, [&](ScanSession& session) {
    const auto count = static_cast<int32_t>(modules.Count());
    for (int32_t k = 1; k <= count && !ScanStopRequested(); ++k) {
      const ListedModule& module = modules[static_cast<uint32_t>(k - 1)];
      char status[kPathSize] = {};
      FormatModuleStatus(status, sizeof status, k, count, module.listedPath);
      const ComparisonStart start = {status, Includes(request.mode, ScanMode::Hook) ? static_cast<uint32_t>(k + 1) : 0};
      DoCompare(request.pid, module.base, request.mode, &session, &screen, &start);
    }
    if (!Includes(request.mode, ScanMode::Hook) || ScanStopRequested()) return;
    WalkDebuggeeMemory(request.pid, session);
    if (!ScanStopRequested()) LogSummary(request.pid, session.counts);
  });
}
