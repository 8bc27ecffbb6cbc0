// The request that every scan end, made once, when the debugger closes the plug-in.
#pragma once

// User-interface thread, as the plug-in closes.
void RequestScanStop();

// Any thread. True once the scans have been asked to stop.
bool ScanStopRequested();
