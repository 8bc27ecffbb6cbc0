// The plug-in's one window: the scan dialog.
#pragma once

#include <windows.h>

// Runs the dialog modally, owned by the host's main window; returns when it ends.
void RunScanDialog(HINSTANCE instance, HWND owner);
