#include "ui/scan_dialog.h"

#include <commctrl.h>
#include <mbstring.h>

#include <cstdlib>
#include <new>

#include "core/base/scan_mode.h"
#include "host/debugger.h"
#include "host/path_size.h"
#include "scan/debuggee/module_list.h"
#include "scan/runs/restore_run.h"
#include "scan/runs/scan_run.h"
#include "scan/runs/scan_workers.h"
#include "ui/dialog_screen.h"
#include "ui/resource_ids.h"
#include "ui/texts.h"
#include "ui/view_log.h"

namespace {

// Filled each time the dialog initialises; not cleared when it ends.
HWND g_editBox;
HWND g_checkBox;
HWND g_searchHookButton;
HWND g_xorButton;
HWND g_restoreButton;

HWND g_hostWindow; // the host's main window, owner of the dialog

// Centres the dialog across the maximised width and puts its bottom edge at half the maximised
// height: for 1056 and a dialog 300 high, the top is 528 - 300 = 228.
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
}

// A path too long for the status line gives up its middle: the counter before it and the file
// name stay in view. Set here, the dialog's template stays as it is.
void CutStatusPathsInTheMiddle(HWND window) {
  HWND status = GetDlgItem(window, IDC_STATUS);
  SetWindowLongA(status, GWL_STYLE, GetWindowLongA(status, GWL_STYLE) | SS_PATHELLIPSIS);
}

// The debugger has no manifest, so Windows draws its controls classic; under a theme the bar's
// repaint, once a module in a search of all of them, costs five times as much. Without uxtheme
// loaded nothing is themed, so it is not loaded for this.
void DrawBarClassic() {
  using SetTheme = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
  HMODULE themes = GetModuleHandleA("uxtheme.dll");
  if (themes == nullptr) return;
  auto setTheme = reinterpret_cast<SetTheme>(reinterpret_cast<void*>(GetProcAddress(themes, "SetWindowTheme")));
  if (setTheme != nullptr) setTheme(g_progressBar, L" ", L" ");
}

bool AllModulesChecked() { return SendMessageA(g_checkBox, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// One module snapshot for the press: the bar's range counts the modules the worker then scans.
void ScanAllModules(HWND window, const ScanRequest& request) {
  void* modules = std::calloc(1, sizeof(ModuleList));
  void* screen = std::calloc(1, sizeof(DialogScreen));
  if (modules == nullptr || screen == nullptr) {
    std::free(modules);
    std::free(screen);
    return;
  }
  auto* list = new (modules) ModuleList;
  list->Take(request.pid);
  const uint32_t count = list->Count();
  if (Includes(request.mode, ScanMode::Hook))
    PostMessageA(g_progressBar, PBM_SETRANGE, 0, MAKELPARAM(0, count & 0xFFFF));
  StartScanWorker(request, list, new (screen) DialogScreen(window, g_hostWindow));
}

void ScanOneModule(const ScanRequest& request, DialogScreen& screen) {
  if (Includes(request.mode, ScanMode::Hook)) PostMessageA(g_progressBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  char text[kPathSize] = {};
  GetWindowTextA(g_editBox, text, kPathSize);
  _mbslwr(reinterpret_cast<unsigned char*>(text));
  if (!ScanNamedModule(request, text, screen)) screen.Tell(texts::kNotFoundText, texts::kNotFoundCaption);
}

void EnableScanButtons(BOOL enable) {
  EnableWindow(g_searchHookButton, enable);
  EnableWindow(g_xorButton, enable);
  EnableWindow(g_restoreButton, enable);
}

// restore: a hook search whose findings the user is then offered to write back, only while the
// debuggee is paused.
void ScanCommand(HWND window, ScanMode mode, bool restore = false) {
  EnableScanButtons(FALSE);
  DialogScreen screen(window, g_hostWindow);
  if (!restore || DebuggeePausedFor(screen)) {
    const ScanRequest request{HostDebugger().ProcessId(), mode, restore};
    if (AllModulesChecked())
      ScanAllModules(window, request);
    else
      ScanOneModule(request, screen);
  }
  EnableScanButtons(TRUE);
}

void OnCommand(HWND window, WORD command) {
  switch (command) {
  case IDCANCEL: EndDialog(window, IDCANCEL); break;
  case IDC_SCANALL: EnableWindow(g_editBox, !AllModulesChecked()); break;
  case IDC_SEARCHHOOK: ScanCommand(window, ScanMode::Hook); break;
  case IDC_XOR: ScanCommand(window, ScanMode::Xor); break;
  case IDC_RESTORE: ScanCommand(window, ScanMode::Hook, true); break;
  case IDC_VIEWLOG: ViewLog(); break;
  }
}

INT_PTR CALLBACK ScanDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
  case WM_INITDIALOG:
    PlaceDialog(window);
    SaveHandles(window);
    CutStatusPathsInTheMiddle(window);
    DrawBarClassic();
    break;
  case WM_PAINT: {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    break;
  }
  case WM_COMMAND: OnCommand(window, LOWORD(wParam)); break;
  }
  return 0;
}

} // namespace

void RunScanDialog(HINSTANCE instance, HWND owner) {
  g_hostWindow = owner;
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  // Registers the progress bar's window class, which must exist before a dialog that contains such
  // a control can be created.
  InitCommonControlsEx(&controls);
  DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_SCAN), owner, ScanDlgProc, 0);
}
