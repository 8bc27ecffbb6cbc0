#include "progress_recorder.h"

#include <commctrl.h>

#include <stdexcept>

namespace standin {
namespace {

constexpr char kRecorderProperty[] = "StandInProgressRecorder";
constexpr DWORD kPollMs = 10;

// Posted behind the plug-in's messages: once it arrives, so have they.
UINT MarkerMessage() {
  static const UINT marker = RegisterWindowMessageA("StandInProgressMarker");
  return marker;
}

} // namespace

ProgressRecorder::ProgressRecorder(HWND bar) : bar_(bar) {
  if (!IsWindow(bar) || !SetPropA(bar, kRecorderProperty, this))
    throw std::runtime_error("progress recorder: no progress bar to watch");
  // Known before the bar's thread can call Subclass, which passes every message on to it.
  original_ = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(bar, GWLP_WNDPROC));
  SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ProgressRecorder::Subclass));
}

ProgressRecorder::~ProgressRecorder() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!attached_ || !IsWindow(bar_)) return;
  SetWindowLongPtrA(bar_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
  RemovePropA(bar_, kRecorderProperty);
}

LRESULT CALLBACK ProgressRecorder::Subclass(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* recorder = static_cast<ProgressRecorder*>(GetPropA(bar, kRecorderProperty));
  return recorder->Receive(bar, message, wParam, lParam);
}

LRESULT ProgressRecorder::Receive(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (message == MarkerMessage()) {
      ++markersReceived_;
      return 0;
    }
    if (message >= PBM_SETRANGE && message <= PBM_SETRANGE32) {
      LARGE_INTEGER now;
      QueryPerformanceCounter(&now);
      messages_.push_back({message, wParam, lParam, now.QuadPart});
    }
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
      RemovePropA(bar, kRecorderProperty);
      attached_ = false;
    }
  }
  return CallWindowProcA(original_, bar, message, wParam, lParam);
}

void ProgressRecorder::WaitForPosted(DWORD timeoutMs) {
  uint32_t marker;
  {
    std::lock_guard<std::mutex> hold(lock_);
    marker = ++markersPosted_;
  }
  if (!PostMessageA(bar_, MarkerMessage(), 0, 0))
    throw std::runtime_error("progress recorder: cannot post to the progress bar");
  for (DWORD waited = 0;; waited += kPollMs) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (markersReceived_ >= marker) return;
    }
    if (waited >= timeoutMs)
      throw std::runtime_error("progress recorder: gave up waiting for the progress bar's messages");
    Sleep(kPollMs);
  }
}

std::vector<ProgressMessage> ProgressRecorder::Messages() const {
  std::lock_guard<std::mutex> hold(lock_);
  return messages_;
}

} // namespace standin
