// The plug-in's commands on x32dbg's command line: driftwarden.search [module],
// driftwarden.xor module, driftwarden.restore [module]. Each runs its scan on the debugger's
// command thread, says what is wrong with its arguments, and sets $result for scripts.
#pragma once

#include <windows.h>

// At initialisation: boxes are owned by mainWindow.
void RegisterCommands(int pluginHandle, HWND mainWindow);
// As the plug-in closes, after the scans were asked to stop: waits for a command still running.
void UnregisterCommands(int pluginHandle);
// Every line of the scan log passes here (the log's mirror), to count what a command reports.
void CountCommandLine(const char* message);
