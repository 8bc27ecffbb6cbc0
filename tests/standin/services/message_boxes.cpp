#include "message_boxes.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace standin {
namespace {

constexpr DWORD kBoxTimeoutMs = 10000;
constexpr DWORD kPollMs = 10;

bool IsDialog(HWND window) {
  char className[16] = {};
  GetClassNameA(window, className, sizeof className);
  return std::strcmp(className, "#32770") == 0;
}

BOOL CALLBACK CollectDialog(HWND window, LPARAM list) {
  if (IsDialog(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

// Dialog windows (message boxes are dialogs) that belong to a thread right now.
std::vector<HWND> DialogsOf(DWORD threadId) {
  std::vector<HWND> found;
  EnumThreadWindows(threadId, CollectDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND NewVisibleDialog(DWORD threadId, const std::vector<HWND>& before) {
  for (HWND window : DialogsOf(threadId)) {
    if (IsWindowVisible(window) && std::find(before.begin(), before.end(), window) == before.end()) return window;
  }
  return nullptr;
}

// Polls until the condition holds, the box call has returned, or the time is up.
template <typename Condition>
bool PollFor(Condition condition, const std::atomic<bool>& returned) {
  for (DWORD waited = 0; waited < kBoxTimeoutMs; waited += kPollMs) {
    if (condition()) return true;
    if (returned) return false;
    Sleep(kPollMs);
  }
  return condition();
}

LONGLONG Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

} // namespace

BoxKeeper* BoxKeeper::live_ = nullptr;

BoxKeeper::BoxKeeper() {
  if (live_ != nullptr) throw std::runtime_error("only one stand-in host at a time");
  live_ = this;
}

BoxKeeper::~BoxKeeper() { live_ = nullptr; }

int WINAPI BoxKeeper::StandInMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  if (live_ == nullptr) return MessageBoxA(owner, text, caption, style);
  return live_->Show(owner, text, caption, style);
}

void BoxKeeper::AnswerWith(BoxAnswer answer) {
  std::lock_guard<std::mutex> hold(lock_);
  answer_ = std::move(answer);
}

std::vector<BoxRecord> BoxKeeper::Boxes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return boxes_;
}

std::vector<std::string> BoxKeeper::Failures() const {
  std::lock_guard<std::mutex> hold(lock_);
  return failures_;
}

int BoxKeeper::Show(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  BoxRecord shown{text ? text : "", caption ? caption : "", owner, style, GetCurrentThreadId(), 0, Now()};
  // Dialogs already open (the plug-in's own) are not the box.
  std::vector<HWND> before = DialogsOf(shown.threadId);
  std::atomic<bool> returned{false};
  LONGLONG appearedAt = 0; // the helper's until it is joined
  std::thread helper([this, shown, before, &returned, &appearedAt] { Answer(shown, before, returned, &appearedAt); });
  shown.answer = MessageBoxA(owner, text, caption, style);
  shown.returnedAt = Now();
  returned = true;
  helper.join();
  shown.appearedAt = appearedAt;
  if (shown.answer == 0) Fail("MessageBoxA failed for the box \"" + shown.caption + "\"");
  std::lock_guard<std::mutex> hold(lock_);
  boxes_.push_back(shown);
  return shown.answer;
}

void BoxKeeper::Answer(const BoxRecord& shown, const std::vector<HWND>& before, const std::atomic<bool>& returned,
                       LONGLONG* appearedAt) {
  HWND box = nullptr;
  if (!PollFor([&] { return (box = NewVisibleDialog(shown.threadId, before)) != nullptr; }, returned)) {
    if (returned) return;
    Fail("the box \"" + shown.caption + "\" did not appear within 10 s");
    PostThreadMessageA(shown.threadId, WM_QUIT, 0, 0); // ends the box's modal loop
    return;
  }
  *appearedAt = Now();
  BoxAnswer answer;
  {
    std::lock_guard<std::mutex> hold(lock_);
    answer = answer_;
  }
  // A question is answered yes, anything else with its OK button.
  const UINT buttons = shown.style & MB_TYPEMASK;
  const int standard = buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
  int button = answer ? answer(box, shown) : standard;
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
  if (!PollFor([&] { return !IsWindow(box); }, returned) && !returned) {
    Fail("the box \"" + shown.caption + "\" did not close on button " + std::to_string(button));
    PostThreadMessageA(shown.threadId, WM_QUIT, 0, 0);
  }
}

void BoxKeeper::Fail(const std::string& what) {
  std::lock_guard<std::mutex> hold(lock_);
  failures_.push_back(what);
}

} // namespace standin
