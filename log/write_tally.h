// What one thread's writes to the log and the report came to while a tally is kept on it. A scan
// keeps one, so that at its end it can tell the user of its lines that never reached their files:
// the log counts each write in the tally of the thread that makes it, whatever other scans write
// at the same time.
#pragma once

#include "core/report/lost_writes.h"

class WriteTally {
public:
  // Counts the calling thread's writes from now on.
  WriteTally();
  // On the same thread: stops counting; a tally this one replaced counts again.
  ~WriteTally();
  WriteTally(const WriteTally&) = delete;
  WriteTally& operator=(const WriteTally&) = delete;

  // The tally kept on the calling thread; null when it keeps none.
  static WriteTally* OnThisThread();

  FileWrites log;    // lines
  FileWrites report; // records

private:
  WriteTally* replaced_;
};
