#include "ui/view_log.h"

#include <windows.h>

#include <cstdio>

#include "log/log_file.h"

void ViewLog() {
  char systemDirectory[MAX_PATH] = {};
  GetSystemDirectoryA(systemDirectory, MAX_PATH);
  // Quoted, so folders with blanks in their names still name the right files.
  char commandLine[MAX_PATH] = {};
  int length = std::snprintf(commandLine, sizeof commandLine, "\"%s\\notepad.exe\" \"%s\"", systemDirectory,
                             g_log.GetPath());
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  bool fits = length > 0 && static_cast<size_t>(length) < sizeof commandLine;
  if (!fits ||
      !CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    g_log.Print("CreateProcess fail, %s", commandLine);
    return;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}
