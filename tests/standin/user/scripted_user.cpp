#include "scripted_user.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/standin/services/standin_host.h"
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

// Watched and pressed controls. The table is never destroyed: a control may still get messages
// after its user has gone (or while the process ends), and then only passes them on.
enum class PressState { kNone, kPosted, kTaken, kRefused };

struct ControlWatch {
  WNDPROC original;
  UINT message;
  ScriptedUser::Watcher seen;
  // A press is judged when its click reaches the control, as a mouse click is: a control
  // disabled then refuses it, whatever it was when the press was posted.
  PressState press;
};

struct WatchTable {
  std::recursive_mutex lock; // a watcher may make its control get a message again
  std::map<HWND, ControlWatch> controls;
};

WatchTable& Watches() {
  static auto* table = new WatchTable;
  return *table;
}

LRESULT CALLBACK WatchedControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WatchTable& table = Watches();
  WNDPROC original;
  {
    std::lock_guard<std::recursive_mutex> hold(table.lock);
    auto watch = table.controls.find(window);
    if (watch == table.controls.end()) return DefWindowProcA(window, message, wParam, lParam);
    original = watch->second.original;
    // Called under the lock, so that the user cannot end while its watcher runs.
    if (message == watch->second.message && watch->second.seen) watch->second.seen(wParam, lParam);
    if (message == BM_CLICK && watch->second.press == PressState::kPosted) {
      const bool enabled = IsWindowEnabled(window) != FALSE;
      watch->second.press = enabled ? PressState::kTaken : PressState::kRefused;
      if (!enabled) return 0;
    }
    if (message == WM_NCDESTROY) table.controls.erase(window);
  }
  return CallWindowProcA(original, window, message, wParam, lParam);
}

// The control's entry, subclassing the control on first use. Called under the table's lock.
ControlWatch& WatchOf(HWND control) {
  WatchTable& table = Watches();
  auto watch = table.controls.find(control);
  if (watch == table.controls.end()) {
    auto original = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(control, GWLP_WNDPROC));
    watch = table.controls.emplace(control, ControlWatch{original, 0, nullptr, PressState::kNone}).first;
    SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchedControlProc));
  }
  return watch->second;
}

// What became of the control's last press; kNone once the control is gone.
PressState PressOf(HWND control) {
  WatchTable& table = Watches();
  std::lock_guard<std::recursive_mutex> hold(table.lock);
  auto watch = table.controls.find(control);
  return watch == table.controls.end() ? PressState::kNone : watch->second.press;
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

ScriptedUser::~ScriptedUser() {
  WatchTable& table = Watches();
  std::lock_guard<std::recursive_mutex> hold(table.lock);
  for (HWND control : watched_) {
    auto watch = table.controls.find(control);
    if (watch != table.controls.end()) watch->second.seen = nullptr;
  }
}

void ScriptedUser::Watch(int id, UINT message, Watcher seen) {
  HWND control = Control(id);
  std::lock_guard<std::recursive_mutex> hold(Watches().lock);
  ControlWatch& watch = WatchOf(control);
  watch.message = message;
  watch.seen = std::move(seen);
  watched_.push_back(control);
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
  HWND control = Control(id);
  {
    std::lock_guard<std::recursive_mutex> hold(Watches().lock);
    WatchOf(control).press = PressState::kPosted;
  }
  // Posted, so the user is not held up while the press runs a scan, only until the control has
  // the click: a press queued behind another is judged once that one has been handled.
  PostMessageA(control, BM_CLICK, 0, 0);
  const std::string name = "control " + std::to_string(id);
  const std::string what = name + " to get its press";
  WaitFor([&] { return PressOf(control) != PressState::kPosted; }, what.c_str(), kAskTimeoutMs);
  if (PressOf(control) != PressState::kTaken)
    throw std::runtime_error("scripted user: " + name + " was disabled or gone when its press reached it");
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
  RunDialogScript(host.UiThreadId(), [&] { host.Action(origin, 0); }, script);
}

void RunDialogScript(DWORD uiThreadId, const std::function<void()>& open,
                     const std::function<void(ScriptedUser&)>& script) {
  std::exception_ptr failure;
  std::thread user([&] {
    HWND dialog = nullptr;
    auto giveUp = [&] {
      failure = std::current_exception();
      if (dialog != nullptr) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    };
    try {
      ScriptedUser person(uiThreadId);
      dialog = person.Dialog();
      script(person);
    } catch (const std::exception& thrown) {
      // Said at once: should the dialog not end, the host's watchdog ends the process first.
      std::fprintf(stderr, "%s\n", thrown.what());
      std::fflush(stderr);
      giveUp();
    } catch (...) {
      giveUp();
    }
  });
  open();
  user.join();
  if (failure) std::rethrow_exception(failure);
}

} // namespace standin
