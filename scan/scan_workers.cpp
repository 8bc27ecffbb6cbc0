#include "scan/scan_workers.h"

#include <commctrl.h>

#include <atomic>
#include <cstdlib>

#include "log/log_file.h"
#include "host/host_calls.h"
#include "host/path_size.h"
#include "ui/texts.h"
#include "scan/compare.h"
#include "core/hook_text.h"
#include "scan/host_walk.h"
#include "log/keep_record.h"
#include "scan/module_list.h"
#include "scan/restore_run.h"
#include "scan/scan_session.h"
#include "scan/progress_bar.h"
#include "scan/stop_request.h"
#include "core/status_text.h"

namespace {

std::atomic<int> g_runningWorkers{0};

void ScanModules(const ScanJob& job, ModuleSnapshot& modules, ScanSession& session) {
  for (int32_t k = 1; !ScanStopRequested() && modules.Next(); ++k) {
    char status[kPathSize] = {};
    FormatModuleStatus(status, sizeof status, k, job.count, modules.Path());
    SetWindowTextA(job.status, status);
    if (job.mode & SCAN_HOOK) PostMessageA(g_progressBar, PBM_SETPOS, static_cast<WPARAM>(k + 1), 0);
    DoCompare(job.pid, modules.Base(), job.mode, &session);
  }
  if ((job.mode & SCAN_HOOK) && !ScanStopRequested()) {
    char summary[256];
    FormatSummaryLine(summary, sizeof summary, session.counts);
    g_log.Print("%s", summary);
    KeepRecord(FormatSummaryRecord, LocalTime(), job.pid, session.counts);
  }
}

} // namespace

DWORD WINAPI ScanAllModulesThread(LPVOID parameter) {
  auto* job = static_cast<ScanJob*>(parameter);
  ModuleSnapshot modules(job->pid);
  if (modules.Taken()) {
    ScanSession session(job->pid);
    session.restore = job->restore ? static_cast<RestorePlan*>(std::calloc(1, sizeof(RestorePlan))) : nullptr;
    ScanModules(*job, modules, session);
    // A debugger that is closing is not kept waiting for a box.
    if (!ScanStopRequested()) {
      HWND owner = IsWindow(job->owner) ? job->owner : job->mainWindow;
      if (job->restore) OfferRestore(owner, session, job->pid, session.restore);
      MessageBoxA(owner, texts::kDoneText, texts::kDoneCaption, MB_OK);
    }
    std::free(session.restore);
  }
  std::free(job);
  return 0;
}

namespace {

struct WorkerStart {
  ScanJob* job;
  HMODULE self; // keeps the library loaded until the worker's last instruction
};

DWORD WINAPI WorkerMain(LPVOID parameter) {
  WorkerStart start = *static_cast<WorkerStart*>(parameter);
  std::free(parameter);
  ScanAllModulesThread(start.job);
  g_runningWorkers.fetch_sub(1);
  FreeLibraryAndExitThread(start.self, 0);
}

} // namespace

bool StartScanWorker(ScanJob* job) {
  auto* start = static_cast<WorkerStart*>(std::calloc(1, sizeof(WorkerStart)));
  if (start == nullptr ||
      !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCSTR>(&WorkerMain), &start->self)) {
    std::free(start);
    std::free(job);
    return false;
  }
  start->job = job;
  g_runningWorkers.fetch_add(1);
  HANDLE thread = CreateThread(nullptr, 0, WorkerMain, start, 0, nullptr);
  if (thread == nullptr) {
    g_runningWorkers.fetch_sub(1);
    FreeLibrary(start->self);
    std::free(start);
    std::free(job);
    return false;
  }
  CloseHandle(thread);
  return true;
}

void StopScanWorkers() {
  RequestScanStop();
  while (g_runningWorkers.load() > 0) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_SENDMESSAGE);
    ServeHostCalls();
  }
}
