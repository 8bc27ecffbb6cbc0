// Message boxes of the plug-in: each MessageBoxA call is recorded, the real box is shown, and a
// helper thread finds it and presses the button that the test chose (by default Yes for a question,
// OK for anything else).
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "standin_host.h"

namespace standin {

class BoxKeeper {
public:
  BoxKeeper();
  ~BoxKeeper();
  BoxKeeper(const BoxKeeper&) = delete;
  BoxKeeper& operator=(const BoxKeeper&) = delete;

  // What the plug-in's import of USER32 MessageBoxA is pointed at.
  static int WINAPI StandInMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);

  void AnswerWith(BoxAnswer answer);
  std::vector<BoxRecord> Boxes() const;
  std::vector<std::string> Failures() const;

private:
  static BoxKeeper* live_;

  int Show(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
  // Finds the box, notes when it appeared and presses its button.
  void Answer(const BoxRecord& shown, const std::vector<HWND>& before, const std::atomic<bool>& returned,
              LONGLONG* appearedAt);
  void Fail(const std::string& what);

  mutable std::mutex lock_; // boxes may be shown on any thread
  BoxAnswer answer_;
  std::vector<BoxRecord> boxes_;
  std::vector<std::string> failures_;
};

} // namespace standin
