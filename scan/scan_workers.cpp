#include "scan/scan_workers.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "host/host_calls.h"
#include "scan/stop_request.h"

namespace {

std::atomic<int> g_runningWorkers{0};

struct WorkerStart {
  ScanRequest request;
  int32_t count;
  ScanScreen* screen;
  HMODULE self; // keeps the library loaded until the worker's last instruction
};

void Release(ScanScreen* screen) {
  screen->~ScanScreen();
  std::free(screen);
}

DWORD WINAPI WorkerMain(LPVOID parameter) {
  WorkerStart start = *static_cast<WorkerStart*>(parameter);
  std::free(parameter);
  ScanEveryModule(start.request, start.count, *start.screen);
  Release(start.screen);
  g_runningWorkers.fetch_sub(1);
  FreeLibraryAndExitThread(start.self, 0);
}

} // namespace

void StartScanWorker(const ScanRequest& request, int32_t count, ScanScreen* screen) {
  auto* start = static_cast<WorkerStart*>(std::calloc(1, sizeof(WorkerStart)));
  if (start == nullptr ||
      !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCSTR>(&WorkerMain), &start->self)) {
    std::free(start);
    Release(screen);
    return;
  }
  start->request = request;
  start->count = count;
  start->screen = screen;
  g_runningWorkers.fetch_add(1);
  HANDLE thread = CreateThread(nullptr, 0, WorkerMain, start, 0, nullptr);
  if (thread == nullptr) {
    g_runningWorkers.fetch_sub(1);
    FreeLibrary(start->self);
    std::free(start);
    Release(screen);
    return;
  }
  CloseHandle(thread);
}

void StopScanWorkers() {
  RequestScanStop();
  while (g_runningWorkers.load() > 0) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_SENDMESSAGE);
    ServeHostCalls();
  }
}
