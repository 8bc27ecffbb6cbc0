// What the scan dialog's progress bar receives: the bar's window procedure is subclassed and every
// range and position message it carries out is recorded in order, whichever thread posted it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace standin {

struct ProgressMessage {
  UINT message; // PBM_SETRANGE to PBM_SETRANGE32
  WPARAM wParam;
  LPARAM lParam;
  LONGLONG carriedOutAt; // QueryPerformanceCounter when the bar got it
};

class ProgressRecorder {
public:
  // Any thread of the host process. Keep the recorder until the bar is gone (its dialog ended).
  explicit ProgressRecorder(HWND bar);
  ~ProgressRecorder();
  ProgressRecorder(const ProgressRecorder&) = delete;
  ProgressRecorder& operator=(const ProgressRecorder&) = delete;

  // Waits until the bar has carried out every message posted to it before this call; throws
  // std::runtime_error when its thread does not get there in time.
  void WaitForPosted(DWORD timeoutMs = 60000);
  std::vector<ProgressMessage> Messages() const;

private:
  static LRESULT CALLBACK Subclass(HWND bar, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Receive(HWND bar, UINT message, WPARAM wParam, LPARAM lParam);

  HWND bar_;
  WNDPROC original_;
  mutable std::mutex lock_; // the bar's thread writes, the test's reads
  bool attached_ = true;
  std::vector<ProgressMessage> messages_;
  uint32_t markersPosted_ = 0;
  uint32_t markersReceived_ = 0;
};

} // namespace standin
