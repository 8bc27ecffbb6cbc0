#include "log/log_file.h"

#include <cstdio>

#include "core/report/log_text.h"
#include "log/write_tally.h"

LogFile g_log;

namespace {

constexpr size_t kStartBannerSize = 780;
constexpr size_t kEndBannerSize = 520;
constexpr size_t kMessageSize = 2048;
constexpr size_t kLineSize = 2048;
// Far past any real log's end, so the lock never covers the text that readers see.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

// A peer host holds the lock for one write; a lock held longer is some other program's (one that
// locked the whole file, say), and the debugger is not kept waiting for it.
constexpr DWORD kLockWaitMs = 100;

bool LockForAppend(HANDLE file, OVERLAPPED* range) {
  for (DWORD start = GetTickCount();; Sleep(1)) {
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, range)) return true;
    if (GetTickCount() - start >= kLockWaitMs) return false;
  }
}

// Other host processes may share the file. Wine appends by reading the size and then writing,
// which another process can slip between, so each append holds a lock across processes (taken on
// the log, also for the report beside it). Without the lock the text is still written: a line
// that may interleave beats a lost one. Returns the system's error, 0 when all of it was written.
uint32_t Append(HANDLE lockFile, HANDLE file, const char* text, size_t length) {
  OVERLAPPED range = {};
  range.OffsetHigh = kLockOffsetHigh;
  bool locked = LockForAppend(lockFile, &range);
  DWORD written = 0;
  const bool ok = WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr);
  // A write that took only part of the text ran out of room.
  const uint32_t error = !ok ? GetLastError() : written != length ? ERROR_DISK_FULL : 0;
  if (locked) UnlockFileEx(lockFile, 0, 1, 0, &range);
  return error;
}

uint32_t Append(HANDLE file, const char* text, size_t length) { return Append(file, file, text, length); }

// The file at path (length: its path's, 0 when the path did not fit), opened for appending;
// null, with *error set, when it cannot be. Append-only writes land at the file's end, whoever
// else writes; LockFileEx needs the read access.
HANDLE OpenForAppending(const char* path, size_t length, uint32_t* error) {
  if (length == 0) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    return nullptr;
  }
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA | GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) return file;
  *error = GetLastError();
  return nullptr;
}

// Counts one write in the calling thread's tally, when it keeps one.
void Count(LogPart part, uint32_t error, bool unopened) {
  WriteTally* tally = WriteTally::OnThisThread();
  if (tally != nullptr) CountWrite(part == LogPart::Log ? &tally->log : &tally->report, error, unopened);
}

class Hold {
public:
  explicit Hold(CRITICAL_SECTION* lock) : lock_(lock) { EnterCriticalSection(lock_); }
  ~Hold() { LeaveCriticalSection(lock_); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

private:
  CRITICAL_SECTION* lock_;
};

} // namespace

LogTime LocalTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

LogFile::LogFile()
    : path_{}, reportPath_{}, open_(false), file_(nullptr), report_(nullptr), fileError_(0), reportError_(0) {
  InitializeCriticalSection(&lock_);
}

LogFile::~LogFile() { DeleteCriticalSection(&lock_); }

void LogFile::Open(int32_t revision, const char* name) {
  LogTime now = LocalTime();
  char directory[kPathSize];
  DWORD length = GetCurrentDirectoryA(kPathSize, directory);
  // Why a file could not be opened; so far, why there is no directory to open it in.
  const uint32_t directoryError = length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
  uint32_t fileError = directoryError;
  uint32_t reportError = directoryError;
  HANDLE file = nullptr;
  HANDLE report = nullptr;
  // A path that does not fit stays empty: a cut one would name some other file. Each file opens
  // whether or not the other does: what can be written is.
  if (length == 0 || length >= kPathSize) {
    path_[0] = reportPath_[0] = '\0';
  } else {
    file = OpenForAppending(path_, FormatLogPath(path_, kPathSize, directory, name), &fileError);
    report = OpenForAppending(reportPath_, FormatReportPath(reportPath_, kPathSize, directory, name), &reportError);
  }
  char banner[kStartBannerSize];
  size_t size = FormatStartBanner(banner, sizeof banner, now, revision, __DATE__, __TIME__);
  Hold hold(&lock_);
  open_ = true;
  file_ = file;
  report_ = report;
  fileError_ = fileError;
  reportError_ = reportError;
  if (file_ != nullptr) Append(file_, banner, size);
}

void LogFile::Print(const char* format, ...) {
  va_list values;
  va_start(values, format);
  PrintV(format, values);
  va_end(values);
}

void LogFile::PrintV(const char* format, va_list values) {
  Hold hold(&lock_);
  if (!open_) return;
  char message[kMessageSize] = {}; // empty if formatting fails
  vsnprintf(message, sizeof message, format, values);
  if (mirror_ != nullptr) mirror_(message);
  if (file_ == nullptr) {
    Count(LogPart::Log, fileError_, true);
    return;
  }
  char line[kLineSize];
  size_t size = FormatMessageLine(line, sizeof line, LocalTime(), message);
  Count(LogPart::Log, Append(file_, line, size), false);
}

void LogFile::Close() {
  Hold hold(&lock_);
  if (!open_) return;
  open_ = false;
  if (file_ != nullptr) {
    char banner[kEndBannerSize];
    size_t size = FormatEndBanner(banner, sizeof banner, LocalTime());
    Append(file_, banner, size);
    CloseHandle(file_);
    file_ = nullptr;
  }
  if (report_ != nullptr) CloseHandle(report_);
  report_ = nullptr;
}

void LogFile::Record(const char* text, size_t length) {
  Hold hold(&lock_);
  if (!open_ || length == 0) return;
  if (report_ == nullptr) {
    Count(LogPart::Report, reportError_, true);
    return;
  }
  // The lock lies on the log; on the report itself when there is no log.
  Count(LogPart::Report, Append(file_ != nullptr ? file_ : report_, report_, text, length), false);
}

const char* LogFile::GetPath() const { return path_; }

const char* LogFile::GetReportPath() const { return reportPath_; }
