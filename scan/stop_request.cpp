/*
 * Shares one atomic stop flag between threads; once set, it stays set.
 */
#include "scan/stop_request.h"

#include <atomic>

namespace {

std::atomic<bool> g_stopRequested{false};

} // namespace

void RequestScanStop() { g_stopRequested.store(true); }

bool ScanStopRequested() { return g_stopRequested.load(); }
