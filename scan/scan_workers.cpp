/*
 * Runs an all-modules scan on a background thread. StartScanWorker hands a job to WorkerMain,
 * which calls ScanAllModulesThread; that takes a module snapshot, compares module after module,
 * then shows the closing box and frees the job. StopScanWorkers sets the shared stop flag, which
 * the loop tests before each module, and waits until the count of running workers is zero.
 */
#include "scan/scan_workers.h"

#include <commctrl.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdlib>

#include "host/host_calls.h"
#include "host/path_size.h"
#include "ui/texts.h"
#include "scan/compare.h"
#include "scan/finding_log.h"
#include "scan/restore_run.h"
#include "scan/scan_session.h"
#include "scan/progress_bar.h"
#include "core/status_text.h"

namespace {

std::atomic<bool> g_stopRequested{false};
std::atomic<int> g_runningWorkers{0};

void ScanModules(const ScanJob& job, HANDLE snapshot, ScanSession& session) {
  MODULEENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  int32_t k = 1;
  for (BOOL more = Module32First(snapshot, &entry); more && !ScanStopRequested();
       more = Module32Next(snapshot, &entry), ++k) {
    char status[kPathSize] = {};
    FormatModuleStatus(status, sizeof status, k, job.count, entry.szExePath);
    SetWindowTextA(job.status, status);
    if (job.mode & SCAN_HOOK) PostMessageA(g_progressBar, PBM_SETPOS, static_cast<WPARAM>(k + 1), 0);
    DoCompare(job.pid, reinterpret_cast<uintptr_t>(entry.modBaseAddr), job.mode, &session);
  }
  // A stopped scan writes no summary, since its counts would cover only part of the modules.
  if ((job.mode & SCAN_HOOK) && !ScanStopRequested()) {
    FindingLog summary(ModuleLabel{job.pid});
    summary.Write(session.counts);
  }
}

} // namespace

bool ScanStopRequested() { return g_stopRequested.load(); }

DWORD WINAPI ScanAllModulesThread(LPVOID parameter) {
  auto* job = static_cast<ScanJob*>(parameter);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, job->pid);
  if (snapshot != INVALID_HANDLE_VALUE) {
    ScanSession session(job->pid);
    session.restore = job->restore ? static_cast<RestorePlan*>(std::calloc(1, sizeof(RestorePlan))) : nullptr;
    ScanModules(*job, snapshot, session);
    CloseHandle(snapshot);
    // A debugger that is closing is not kept waiting for a box.
    if (!ScanStopRequested()) {
      // The owner may have been closed during the scan; the main window then takes its place.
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
  // Copied to the stack and freed here, because the last call below never returns.
  std::free(parameter);
  ScanAllModulesThread(start.job);
  g_runningWorkers.fetch_sub(1);
  // Freeing the library and then returning could land in unmapped code; this call does both from
  // outside the library.
  FreeLibraryAndExitThread(start.self, 0);
}

} // namespace

// Takes over job whatever the result: freed here on failure, by the worker otherwise.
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
  // Counted before the thread exists, or a quick worker could lower the count first.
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
  g_stopRequested.store(true);
  while (g_runningWorkers.load() > 0) {
    // Lowering the count sends no message, so the 20 ms limit makes the loop look again; sent
    // messages wake it sooner.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_SENDMESSAGE);
    ServeHostCalls();
  }
}
