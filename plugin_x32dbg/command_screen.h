// What a command's scan shows: no bar and no status line (the command line has neither), its
// boxes' texts as lines of the debugger's log, but for the question a restore asks, which waits
// for the user in a box owned by the main window, as the dialog's does.
#pragma once

#include <windows.h>

#include "scan/scan_screen.h"

class CommandScreen : public ScanScreen {
public:
  explicit CommandScreen(HWND mainWindow) : mainWindow_(mainWindow) {}

  void PostProgressRange(uint32_t) override {}
  void PostProgressPos(uint32_t) override {}
  bool DrawnOnThisThread() const override { return false; }
  void ShowStatus(const char*) override {}
  void Tell(const char* text, const char* caption) override;
  bool Ask(const char* text, const char* caption) override;
  void TellDone(const char* notWritten) override;

private:
  HWND mainWindow_;
};
