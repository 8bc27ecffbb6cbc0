// All-modules scans, each on a worker thread of its own.
#pragma once

#include <windows.h>

#include <cstdint>

// What the dialog hands a worker; the worker owns it from the start and releases it.
struct ScanJob {
  uint32_t pid;
  uint32_t mode;
  HWND owner;       // the dialog, owner of the final box while it exists
  HWND status;      // the dialog's status line
  int32_t count;    // modules counted before the worker started
  HWND mainWindow;  // the host's main window, owner of the final box once the dialog is gone
  bool restore;     // a hook search whose findings the user is then offered to write back
};

// User-interface thread. Starts a worker on job; false (job released) when no thread can start.
bool StartScanWorker(ScanJob* job);

// User-interface thread, before the log closes. Asks every worker to stop and waits for them,
// carrying out the host calls they send meanwhile.
void StopScanWorkers();

DWORD WINAPI ScanAllModulesThread(LPVOID job);
