#include "log/log_file.h"

#include <cstdio>

#include "core/log_text.h"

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
// that may interleave beats a lost one.
void Append(HANDLE lockFile, HANDLE file, const char* text, size_t length) {
  OVERLAPPED range = {};
  range.OffsetHigh = kLockOffsetHigh;
  bool locked = LockForAppend(lockFile, &range);
  DWORD written;
  WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr);
  if (locked) UnlockFileEx(lockFile, 0, 1, 0, &range);
}

void Append(HANDLE file, const char* text, size_t length) { Append(file, file, text, length); }

// Append-only writes land at the file's end, whoever else writes; LockFileEx needs the read access.
HANDLE OpenForAppending(const char* path) {
  return CreateFileA(path, FILE_APPEND_DATA | GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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

LogFile::LogFile() : path_{}, file_(nullptr), report_(nullptr) { InitializeCriticalSection(&lock_); }

LogFile::~LogFile() { DeleteCriticalSection(&lock_); }

void LogFile::Open(int32_t revision, const char* name) {
  LogTime now = LocalTime();
  char directory[kPathSize];
  DWORD length = GetCurrentDirectoryA(kPathSize, directory);
  // A path that does not fit stays empty: a cut one would name some other file.
  if (length == 0 || length >= kPathSize || FormatLogPath(path_, kPathSize, directory, name) == 0) {
    path_[0] = '\0';
    return;
  }
  HANDLE file = OpenForAppending(path_);
  if (file == INVALID_HANDLE_VALUE) return;
  // The report is the log's companion: without the log there is none.
  char reportPath[kPathSize];
  HANDLE report = FormatReportPath(reportPath, sizeof reportPath, directory, name) ? OpenForAppending(reportPath)
                                                                                   : INVALID_HANDLE_VALUE;
  char banner[kStartBannerSize];
  size_t size = FormatStartBanner(banner, sizeof banner, now, revision, __DATE__, __TIME__);
  Hold hold(&lock_);
  file_ = file;
  report_ = report == INVALID_HANDLE_VALUE ? nullptr : report;
  Append(file, banner, size);
}

void LogFile::Print(const char* format, ...) {
  va_list values;
  va_start(values, format);
  PrintV(format, values);
  va_end(values);
}

void LogFile::PrintV(const char* format, va_list values) {
  Hold hold(&lock_);
  if (file_ == nullptr) return;
  char message[kMessageSize] = {}; // empty if formatting fails
  vsnprintf(message, sizeof message, format, values);
  char line[kLineSize];
  size_t size = FormatMessageLine(line, sizeof line, LocalTime(), message);
  Append(file_, line, size);
}

void LogFile::Close() {
  Hold hold(&lock_);
  if (file_ == nullptr) return;
  char banner[kEndBannerSize];
  size_t size = FormatEndBanner(banner, sizeof banner, LocalTime());
  Append(file_, banner, size);
  CloseHandle(file_);
  file_ = nullptr;
  if (report_ != nullptr) CloseHandle(report_);
  report_ = nullptr;
}

void LogFile::Record(const char* text, size_t length) {
  Hold hold(&lock_);
  if (file_ == nullptr || report_ == nullptr || length == 0) return;
  Append(file_, report_, text, length);
}

const char* LogFile::GetPath() const { return path_; }
