#include "ui/scan_dialog.h"

#include <commctrl.h>
#include <mbstring.h>

#include <cstdlib>

#include "log/log_file.h"
#include "host/host_calls.h"
#include "host/path_size.h"
#include "ui/texts.h"
#include "ui/resource_ids.h"
#include "scan/compare.h"
#include "scan/module_list.h"
#include "scan/progress_bar.h"
#include "scan/restore_run.h"
#include "scan/scan_session.h"
#include "scan/scan_workers.h"
#include "ui/view_log.h"

namespace {

// Filled each time the dialog initialises; not cleared when it ends.
HWND g_editBox;
HWND g_checkBox;
HWND g_searchHookButton;
HWND g_xorButton;
HWND g_restoreButton;
HWND g_statusLine;

HWND g_hostWindow; // the host's main window, owner of the dialog

void PlaceDialog(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  int maxWidth = GetSystemMetrics(SM_CXMAXIMIZED);
  int maxHeight = GetSystemMetrics(SM_CYMAXIMIZED);
  MoveWindow(window, maxWidth / 2 - width / 2, maxHeight / 2 - height, width, height, TRUE);
}

void SaveHandles(HWND window) {
  g_progressBar = GetDlgItem(window, IDC_PROGRESS);
  g_editBox = GetDlgItem(window, IDC_DLLNAME);
  g_checkBox = GetDlgItem(window, IDC_SCANALL);
  g_searchHookButton = GetDlgItem(window, IDC_SEARCHHOOK);
  g_xorButton = GetDlgItem(window, IDC_XOR);
  g_restoreButton = GetDlgItem(window, IDC_RESTORE);
  g_statusLine = GetDlgItem(window, IDC_STATUS);
}

bool AllModulesChecked() { return SendMessageA(g_checkBox, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void ScanAllModules(HWND window, uint32_t pid, uint32_t mode, bool restore) {
  int32_t count = CountModules(pid);
  if (mode & SCAN_HOOK) PostMessageA(g_progressBar, PBM_SETRANGE, 0, MAKELPARAM(0, count & 0xFFFF));
  auto* job = static_cast<ScanJob*>(std::calloc(1, sizeof(ScanJob)));
  if (job == nullptr) return;
  *job = ScanJob{pid, mode, window, g_statusLine, count, g_hostWindow, restore};
  StartScanWorker(job);
}

void ScanOneModule(HWND window, uint32_t pid, uint32_t mode, bool restore) {
  if (mode & SCAN_HOOK) PostMessageA(g_progressBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  char text[kPathSize] = {};
  GetWindowTextA(g_editBox, text, kPathSize);
  _mbslwr(reinterpret_cast<unsigned char*>(text));
  uint32_t base = FindModuleBase(pid, text);
  g_log.Print("[%s] pid: %d, Base: %X", text, pid, base);
  if (base == 0) {
    MessageBoxA(window, texts::kNotFoundText, texts::kNotFoundCaption, MB_OK);
    return;
  }
  ScanSession session(pid);
  session.restore = restore ? static_cast<RestorePlan*>(std::calloc(1, sizeof(RestorePlan))) : nullptr;
  DoCompare(pid, base, mode, &session);
  if (mode & SCAN_HOOK) PostMessageA(g_progressBar, PBM_SETPOS, 100, 0);
  if (restore) OfferRestore(window, session, pid, session.restore);
  std::free(session.restore);
  MessageBoxA(window, texts::kDoneText, texts::kDoneCaption, MB_OK);
}

void EnableScanButtons(BOOL enable) {
  EnableWindow(g_searchHookButton, enable);
  EnableWindow(g_xorButton, enable);
  EnableWindow(g_restoreButton, enable);
}

// restore: a hook search whose findings the user is then offered to write back, only while the
// debuggee is paused.
void ScanCommand(HWND window, uint32_t mode, bool restore = false) {
  EnableScanButtons(FALSE);
  if (!restore || DebuggeePausedFor(window)) {
    uint32_t pid = CallGetValue(host_abi::kValueProcessId);
    if (AllModulesChecked())
      ScanAllModules(window, pid, mode, restore);
    else
      ScanOneModule(window, pid, mode, restore);
  }
  EnableScanButtons(TRUE);
}

void OnCommand(HWND window, WORD command) {
  switch (command) {
  case IDCANCEL:
    EndDialog(window, IDCANCEL);
    break;
  case IDC_SCANALL:
    EnableWindow(g_editBox, !AllModulesChecked());
    break;
  case IDC_SEARCHHOOK:
    ScanCommand(window, SCAN_HOOK);
    break;
  case IDC_XOR:
    ScanCommand(window, SCAN_XOR);
    break;
  case IDC_RESTORE:
    ScanCommand(window, SCAN_HOOK, true);
    break;
  case IDC_VIEWLOG:
    ViewLog();
    break;
  }
}

} // namespace

INT_PTR CALLBACK ScanDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
  case WM_INITDIALOG:
    PlaceDialog(window);
    SaveHandles(window);
    break;
  case WM_PAINT: {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    break;
  }
  case WM_COMMAND:
    OnCommand(window, LOWORD(wParam));
    break;
  }
  return 0;
}

void RunScanDialog(HINSTANCE instance, HWND owner) {
  g_hostWindow = owner;
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_SCAN), owner, ScanDlgProc, 0);
}
