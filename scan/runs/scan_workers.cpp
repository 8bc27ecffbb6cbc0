#include "scan/runs/scan_workers.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "host/debugger.h"
#include "scan/stop_request.h"

namespace {

std::atomic<int> g_runningWorkers{0};

struct WorkerStart {
  ScanRequest request;
  ModuleList* modules;
  ScanScreen* screen;
  HMODULE self; // keeps the library loaded until the worker's last instruction
};

// Releases what the worker owns, made in calloc'd memory.
template <typename T>
void Release(T* owned) {
  owned->~T();
  std::free(owned);
}

void Release(const WorkerStart& start) {
  Release(start.modules);
  Release(start.screen);
}

DWORD WINAPI WorkerMain(LPVOID parameter) {
  WorkerStart start = *static_cast<WorkerStart*>(parameter);
  std::free(parameter);
  ScanEveryModule(start.request, *start.modules, *start.screen);
  Release(start);
  g_runningWorkers.fetch_sub(1);
  FreeLibraryAndExitThread(start.self, 0);
}

} // namespace

void StartScanWorker(const ScanRequest& request, ModuleList* modules, ScanScreen* screen) {
  auto* start = static_cast<WorkerStart*>(std::calloc(1, sizeof(WorkerStart)));
  if (start == nullptr || !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                              reinterpret_cast<LPCSTR>(&WorkerMain), &start->self)) {
    std::free(start);
    Release(WorkerStart{request, modules, screen, nullptr});
    return;
  }
  start->request = request;
  start->modules = modules;
  start->screen = screen;
  g_runningWorkers.fetch_add(1);
  HANDLE thread = CreateThread(nullptr, 0, WorkerMain, start, 0, nullptr);
  if (thread == nullptr) {
    g_runningWorkers.fetch_sub(1);
    FreeLibrary(start->self);
    Release(*start);
    std::free(start);
    return;
  }
  CloseHandle(thread);
}

void StopScanWorkers() {
  RequestScanStop();
  while (g_runningWorkers.load() > 0) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_SENDMESSAGE);
    HostDebugger().ServeSentCalls();
  }
}
