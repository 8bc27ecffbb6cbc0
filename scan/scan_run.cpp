#include "scan/scan_run.h"

#include <cstdlib>

#include "core/hook_text.h"
#include "core/scan_mode.h"
#include "core/status_text.h"
#include "host/path_size.h"
#include "log/log_file.h"
#include "scan/compare.h"
#include "scan/finding_log.h"
#include "scan/memory_walk.h"
#include "scan/module_list.h"
#include "scan/not_written.h"
#include "scan/restore_run.h"
#include "scan/scan_session.h"
#include "scan/stop_request.h"

namespace {

// Runs compare(session) for request in one session, then what the user is shown at the end.
template <typename Compare> void RunScan(const ScanRequest& request, ScanScreen& screen, Compare compare) {
  WriteTally writes; // what the scan's lines and records came to
  ScanSession session(request.pid);
  session.restore = request.restore ? static_cast<RestorePlan*>(std::calloc(1, sizeof(RestorePlan))) : nullptr;
  compare(session);
  // A debugger that is closing is not kept waiting for a box.
  if (!ScanStopRequested()) {
    if (request.restore) OfferRestore(screen, session, request.pid, session.restore);
    char notWritten[kNotWrittenTextCapacity];
    TellNotWritten(writes, notWritten, sizeof notWritten);
    screen.TellDone(notWritten);
  }
  std::free(session.restore);
}

void LogSummary(uint32_t pid, const HookSearchCounts& counts) {
  FindingLog summary(ModuleLabel{pid});
  summary.Write(counts);
}

} // namespace

void ScanModule(const ScanRequest& request, uint32_t base, ScanScreen& screen) {
  RunScan(request, screen, [&](ScanSession& session) {
    DoCompare(request.pid, base, request.mode, &session, &screen);
    if (request.mode & SCAN_HOOK) screen.PostProgressPos(100);
  });
}

void ScanEveryModule(const ScanRequest& request, int32_t count, ScanScreen& screen) {
  ModuleSnapshot modules(request.pid);
  if (!modules.Taken()) return;
  RunScan(request, screen, [&](ScanSession& session) {
    for (int32_t k = 1; !ScanStopRequested() && modules.Next(); ++k) {
      char status[kPathSize] = {};
      FormatModuleStatus(status, sizeof status, k, count, modules.Path());
      screen.ShowStatus(status);
      if (request.mode & SCAN_HOOK) screen.PostProgressPos(static_cast<uint32_t>(k + 1));
      DoCompare(request.pid, modules.Base(), request.mode, &session, &screen);
    }
    if (!(request.mode & SCAN_HOOK) || ScanStopRequested()) return;
    WalkDebuggeeMemory(request.pid, session);
    if (!ScanStopRequested()) LogSummary(request.pid, session.counts);
  });
}
