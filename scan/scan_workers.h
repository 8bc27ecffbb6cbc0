// All-modules scans, each on a worker thread of its own.
#pragma once

#include <cstdint>

#include "scan/scan_run.h"
#include "scan/scan_screen.h"

// User-interface thread. Starts a worker that scans every module of the request's debuggee (count
// of them counted before) and shows it on screen. The worker owns screen from the start, which was
// made in calloc'd memory, and releases it; at once when no thread can start.
void StartScanWorker(const ScanRequest& request, int32_t count, ScanScreen* screen);

// User-interface thread, before the log closes. Asks every worker to stop and waits for them,
// carrying out the host calls they send meanwhile.
void StopScanWorkers();
