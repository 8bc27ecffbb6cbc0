#include "ui/dialog_screen.h"

#include <commctrl.h>

#include "core/base/line_text.h"
#include "scan/runs/not_written.h"
#include "ui/resource_ids.h"
#include "ui/texts.h"

HWND g_progressBar;

DialogScreen::DialogScreen(HWND dialog, HWND mainWindow)
    : dialog_(dialog), status_(GetDlgItem(dialog, IDC_STATUS)), mainWindow_(mainWindow) {}

void DialogScreen::PostProgressRange(uint32_t max) {
  PostMessageA(g_progressBar, PBM_SETRANGE32, 0, static_cast<LPARAM>(max));
}

void DialogScreen::PostProgressPos(uint32_t pos) {
  PostMessageA(g_progressBar, PBM_SETPOS, static_cast<WPARAM>(pos), 0);
}

bool DialogScreen::DrawnOnThisThread() const {
  // A window belongs to the thread that created it; when that is this thread, posted progress
  // waits until this thread handles messages again.
  return GetWindowThreadProcessId(g_progressBar, nullptr) == GetCurrentThreadId();
}

// Sent to the dialog's thread, which sets the text before the call returns.
void DialogScreen::ShowStatus(const char* text) { SetWindowTextA(status_, text); }

void DialogScreen::Tell(const char* text, const char* caption) { MessageBoxA(Owner(), text, caption, MB_OK); }

bool DialogScreen::Ask(const char* text, const char* caption) {
  return MessageBoxA(Owner(), text, caption, MB_YESNO) == IDYES;
}

void DialogScreen::TellDone(const char* notWritten) {
  if (notWritten[0] == '\0') {
    Tell(texts::kDoneText, texts::kDoneCaption);
    return;
  }
  char text[sizeof texts::kDoneNotWrittenText + 2 + kNotWrittenTextCapacity];
  FormatCut(text, sizeof text, "%s\n\n%s", texts::kDoneNotWrittenText, notWritten);
  Tell(text, texts::kDoneCaption);
}

// Looked up for each box, since the dialog may close between two of them.
HWND DialogScreen::Owner() const { return IsWindow(dialog_) ? dialog_ : mainWindow_; }
