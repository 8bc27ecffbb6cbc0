// All-modules scans, each on a worker thread of its own.
#pragma once

#include <cstdint>

#include "scan/runs/scan_run.h"
#include "scan/scan_screen.h"

// User-interface thread. Starts a worker that scans every module of modules (the press's list of
// the request's debuggee) and shows it on screen. The worker owns modules and screen from the
// start, both made in calloc'd memory, and releases them; at once when no thread can start.
void StartScanWorker(const ScanRequest& request, ModuleList* modules, ScanScreen* screen);

// User-interface thread, before the log closes. Asks every worker to stop and waits for them,
// carrying out the host calls they send meanwhile.
void StopScanWorkers();
