// A person at the scan dialog: finds it, types, ticks, presses buttons and keys, and reads what
// the dialog shows. Runs on a thread of its own while the host's user-interface thread is inside
// the dialog's modal loop. Every wait is bounded; a dialog that does not answer in time throws
// std::runtime_error with what was awaited.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace standin {

struct ProgressState {
  int low;
  int high;
  int position;
};

class ScriptedUser {
public:
  // Waits for the scan dialog that belongs to the host's user-interface thread.
  explicit ScriptedUser(DWORD uiThreadId, DWORD timeoutMs = 20000);
  ~ScriptedUser();
  ScriptedUser(const ScriptedUser&) = delete;
  ScriptedUser& operator=(const ScriptedUser&) = delete;

  HWND Dialog() const { return dialog_; }
  HWND Control(int id) const;

  // Types text into the edit box, replacing what it held, one character at a time.
  void Type(const std::string& text);
  void TickAllModules();
  // Presses a button as a mouse click would, and waits (bounded) until the click reaches it,
  // behind what the dialog's thread has still to handle; throws when the button is disabled then.
  void Press(int id);
  void PressEnterInEditBox();
  void PressEscape();
  void CloseWithCloseBox();

  // Reads a control's state, waiting (bounded) while the dialog is busy.
  std::string Text(int id) const;
  bool IsEnabled(int id) const;
  bool IsChecked(int id) const;
  ProgressState Progress() const;

  // From now until this user ends, calls seen(wParam, lParam) each time the control gets the
  // message, before the control handles it. It runs on the dialog's thread while the sender waits
  // (a worker's SetWindowTextA, say), so it sees every such message; it must not wait for the
  // dialog. One watch per control.
  using Watcher = std::function<void(WPARAM wParam, LPARAM lParam)>;
  void Watch(int id, UINT message, Watcher seen);

  // Waits until the condition holds or the time is up (then throws with `what`).
  template <typename Condition>
  void WaitFor(Condition condition, const char* what, DWORD timeoutMs = 60000) const {
    for (DWORD waited = 0;; waited += kPollMs) {
      if (condition()) return;
      if (waited >= timeoutMs) Fail(what);
      Sleep(kPollMs);
    }
  }
  // Waits until the dialog window is gone.
  void WaitUntilClosed(DWORD timeoutMs = 20000) const;

private:
  static constexpr DWORD kPollMs = 10;
  [[noreturn]] void Fail(const std::string& what) const;
  LRESULT Ask(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  void PostKey(HWND target, WPARAM key);

  HWND dialog_ = nullptr;
  std::vector<HWND> watched_;
};

class Host;

// Opens the scan dialog through the host's menu action (origin, action 0) on this thread, the
// host's user-interface thread, and runs script as the user on another. A script that fails
// closes the dialog, and its failure is thrown here once the dialog has ended (and written to
// standard error as it happens).
void RunDialogScript(Host& host, int origin, const std::function<void(ScriptedUser&)>& script);
// The same in any host: open() opens the dialog on the user-interface thread uiThreadId.
void RunDialogScript(DWORD uiThreadId, const std::function<void()>& open,
                     const std::function<void(ScriptedUser&)>& script);

} // namespace standin
