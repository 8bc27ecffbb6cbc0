// The dialog's progress bar, shared with the scans, which change it only by posted messages.
#pragma once

#include <windows.h>

extern HWND g_progressBar;
