// What a scan shows the user: the progress bar, the status line and message boxes. The user
// interface implements it over its dialog, so the scans hold no window of their own.
#pragma once

#include <cstdint>

class ScanScreen {
public:
  virtual ~ScanScreen() = default;

  // Any thread. Posted: a scan never waits for the bar to move.
  virtual void PostProgressRange(uint32_t max) = 0; // 0..max, all 32 bits of it
  virtual void PostProgressPos(uint32_t pos) = 0;
  // True on the thread that draws the bar: what is posted from it waits until the scan returns.
  virtual bool DrawnOnThisThread() const = 0;

  // Any thread. The status line shows text once this returns.
  virtual void ShowStatus(const char* text) = 0;

  // The thread that runs the scan. Boxes that wait for the user: one that tells, one that asks
  // (true when the user said yes), and the one that says the scan is done, and, unless
  // notWritten is "", that the log lacks lines of it, as notWritten says.
  virtual void Tell(const char* text, const char* caption) = 0;
  virtual bool Ask(const char* text, const char* caption) = 0;
  virtual void TellDone(const char* notWritten) = 0;
};
