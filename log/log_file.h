// The scan log: Driftwarden.log in the host's current directory, one block per host run,
// framed by a start and an end banner, one time-stamped line per message.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdint>

#include "core/report/log_text.h"
#include "host/path_size.h"

class LogFile {
public:
  LogFile();
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // User-interface thread only. Opens (or creates) the file and the report beside it for
  // appending, each whether or not the other can be, and writes the start banner.
  void Open(int32_t revision, const char* name);
  // Any thread. Writes one time-stamped line; nothing before Open and after Close. Between them
  // the line counts in the calling thread's WriteTally, if it keeps one: written, or lost (the
  // file could not be opened, or the write failed) with the system's error.
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // User-interface thread only. Writes the end banner and closes the files.
  void Close();
  // Any thread. Appends one record (a whole line of text) to the report beside the log, under the
  // log's lock; nothing before Open and after Close. Counted as Print counts a line.
  void Record(const char* text, size_t length);
  // User-interface thread, before Open. Each line Print writes from then on is also handed to
  // mirror (its message, without the time), whether or not the file takes it: a debugger whose
  // log shows every line.
  void MirrorLinesTo(void (*mirror)(const char* message)) { mirror_ = mirror; }
  // The path Open built, also when the file could not be opened; always terminated.
  const char* GetPath() const;
  // The same for the report.
  const char* GetReportPath() const;

private:
  void PrintV(const char* format, va_list values) __attribute__((format(printf, 2, 0)));

  char path_[kPathSize];
  char reportPath_[kPathSize];
  bool open_;            // from Open to Close
  void (*mirror_)(const char* message) = nullptr;
  void* file_;           // file handle; null while closed or when it could not be opened
  void* report_;         // the report's file handle, the same
  uint32_t fileError_;   // why the file could not be opened
  uint32_t reportError_; // why the report could not be
  // A plain critical section: the threads runtime behind std::mutex imports functions Windows XP
  // lacks. Each line, banner and the switch between open and closed happen under it.
  CRITICAL_SECTION lock_;
};

extern LogFile g_log;

// The local time, as the log's lines and the report's records show it.
LogTime LocalTime();
