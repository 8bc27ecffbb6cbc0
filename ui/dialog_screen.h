// The scan dialog as a scan shows itself on it: the progress bar, the status line, and the boxes,
// owned by the dialog while it exists and by the host's main window once it is gone.
#pragma once

#include <windows.h>

#include "scan/scan_screen.h"

// The dialog's progress bar, kept each time the dialog initialises and not cleared when it ends:
// every scan moves the bar of the dialog last opened. Written on the user-interface thread only.
extern HWND g_progressBar;

class DialogScreen : public ScanScreen {
public:
  DialogScreen(HWND dialog, HWND mainWindow);

  void PostProgressRange(uint32_t max) override;
  void PostProgressPos(uint32_t pos) override;
  bool DrawnOnThisThread() const override;
  void ShowStatus(const char* text) override;
  void Tell(const char* text, const char* caption) override;
  bool Ask(const char* text, const char* caption) override;
  void TellDone(const char* notWritten) override;

private:
  HWND Owner() const;

  HWND dialog_;
  HWND status_;
  HWND mainWindow_;
};
