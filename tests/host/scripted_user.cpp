#include "scripted_user.h"

#include <commctrl.h>

#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>

#include "standin_host.h"
#include "ui/resource_ids.h"

namespace standin {
namespace {

constexpr DWORD kAskTimeoutMs = 60000; // a one-module scan keeps the dialog busy meanwhile

struct DialogSearch {
  HWND found;
};

BOOL CALLBACK FindScanDialog(HWND window, LPARAM parameter) {
  char className[16] = {};
  char caption[32] = {};
  GetClassNameA(window, className, sizeof className);
  GetWindowTextA(window, caption, sizeof caption);
  if (std::strcmp(className, "#32770") != 0 || std::strcmp(caption, "Driftwarden") != 0) return TRUE;
  if (GetDlgItem(window, IDC_SEARCHHOOK) == nullptr) return TRUE;
  reinterpret_cast<DialogSearch*>(parameter)->found = window;
  return FALSE;
}

} // namespace

ScriptedUser::ScriptedUser(DWORD uiThreadId, DWORD timeoutMs) {
  DialogSearch search = {nullptr};
  WaitFor(
      [&] {
        EnumThreadWindows(uiThreadId, FindScanDialog, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr && IsWindowVisible(search.found);
      },
      "the scan dialog to appear", timeoutMs);
  dialog_ = search.found;
}

void ScriptedUser::Fail(const std::string& what) const {
  throw std::runtime_error("scripted user: gave up waiting for " + what);
}

HWND ScriptedUser::Control(int id) const {
  HWND control = GetDlgItem(dialog_, id);
  if (control == nullptr) Fail("control " + std::to_string(id));
  return control;
}

LRESULT ScriptedUser::Ask(int id, UINT message, WPARAM wParam, LPARAM lParam) const {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(Control(id), message, wParam, lParam, SMTO_NORMAL, kAskTimeoutMs, &result))
    Fail("an answer from control " + std::to_string(id));
  return static_cast<LRESULT>(result);
}

void ScriptedUser::Type(const std::string& text) {
  Ask(IDC_DLLNAME, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  for (char c : text) PostMessageA(Control(IDC_DLLNAME), WM_CHAR, static_cast<unsigned char>(c), 1);
  WaitFor([&] { return Text(IDC_DLLNAME) == text; }, "the edit box to show the typed text");
}

void ScriptedUser::TickAllModules() {
  bool before = IsChecked(IDC_SCANALL);
  Press(IDC_SCANALL);
  WaitFor([&] { return IsChecked(IDC_SCANALL) != before; }, "the check box to change");
}

void ScriptedUser::Press(int id) {
  if (!IsEnabled(id)) Fail("control " + std::to_string(id) + " to be enabled (it is disabled)");
  // Posted, so the user is not held up while the press runs a scan.
  PostMessageA(Control(id), BM_CLICK, 0, 0);
}

void ScriptedUser::PostKey(HWND target, WPARAM key) {
  UINT scan = MapVirtualKeyA(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
  PostMessageA(target, WM_KEYDOWN, key, 1 | (scan << 16));
  PostMessageA(target, WM_KEYUP, key, 1 | (scan << 16) | 0xC0000000u);
}

void ScriptedUser::PressEnterInEditBox() {
  // The dialog manager turns Enter into the default button's command.
  PostKey(Control(IDC_DLLNAME), VK_RETURN);
}

void ScriptedUser::PressEscape() { PostKey(Control(IDC_DLLNAME), VK_ESCAPE); }

void ScriptedUser::CloseWithCloseBox() { PostMessageA(dialog_, WM_SYSCOMMAND, SC_CLOSE, 0); }

std::string ScriptedUser::Text(int id) const {
  char text[512] = {};
  Ask(id, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

bool ScriptedUser::IsEnabled(int id) const { return IsWindowEnabled(Control(id)) != FALSE; }

bool ScriptedUser::IsChecked(int id) const { return Ask(id, BM_GETCHECK) == BST_CHECKED; }

ProgressState ScriptedUser::Progress() const {
  PBRANGE range = {};
  Ask(IDC_PROGRESS, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
  int position = static_cast<int>(Ask(IDC_PROGRESS, PBM_GETPOS));
  return {range.iLow, range.iHigh, position};
}

void ScriptedUser::WaitUntilClosed(DWORD timeoutMs) const {
  WaitFor([&] { return !IsWindow(dialog_); }, "the dialog to close", timeoutMs);
}

void RunDialogScript(Host& host, int origin, const std::function<void(ScriptedUser&)>& script) {
  std::exception_ptr failure;
  std::thread user([&] {
    HWND dialog = nullptr;
    try {
      ScriptedUser person(host.UiThreadId());
      dialog = person.Dialog();
      script(person);
    } catch (...) {
      failure = std::current_exception();
      if (dialog != nullptr) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    }
  });
  host.Action(origin, 0);
  user.join();
  if (failure) std::rethrow_exception(failure);
}

} // namespace standin
