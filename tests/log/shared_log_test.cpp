// Two host processes appending to one log file at the same time.
#include <windows.h>

#include <set>
#include <string>

#include "log/log_file.h"
#include "log_test_support.h"
#include "shared_log_child.h"
#include "tests/support/log_reader.h"

namespace {

constexpr int kLinesEach = 1000;
// Bounds each wait between the two processes, so that a stuck one fails the test instead of
// hanging it.
constexpr DWORD kWaitMs = 30000;

// The writer's name and the number make each line unique, so a lost or doubled one can be told.
void WriteLines(LogFile& log, const char* who) {
  for (int i = 0; i < kLinesEach; ++i) log.Print("%s line %d of the shared log", who, i);
}

// Ends the child if a failed check leaves it waiting.
struct Child {
  PROCESS_INFORMATION info = {};
  ~Child() {
    // Still null when CreateProcessA was not reached or failed; then there is nothing to end or
    // close.
    if (info.hProcess == nullptr) return;
    // A wait of 0 ms only asks whether the child is still running.
    if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
  }
};

using SharedLog = TempFolderTest;

TEST_F(SharedLog, TwoProcessesKeepEveryBannerAndLine) {
  const std::string ready = "DriftwardenLogReady" + std::to_string(GetCurrentProcessId());
  const std::string go = "DriftwardenLogGo" + std::to_string(GetCurrentProcessId());
  HANDLE readyEvent = CreateEventA(nullptr, FALSE, FALSE, ready.c_str());
  HANDLE goEvent = CreateEventA(nullptr, TRUE, FALSE, go.c_str());
  ASSERT_NE(readyEvent, nullptr);
  ASSERT_NE(goEvent, nullptr);

  char self[MAX_PATH];
  ASSERT_NE(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
  std::string command = std::string("\"") + self + "\" " + kLogChildFlag + " " + ready + " " + go;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  Child child;
  ASSERT_TRUE(
      CreateProcessA(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child.info));
  ASSERT_EQ(WaitForSingleObject(readyEvent, kWaitMs), WAIT_OBJECT_0);

  LogFile log;
  log.Open(2, "Driftwarden");
  SetEvent(goEvent);
  WriteLines(log, "parent");
  log.Close();

  ASSERT_EQ(WaitForSingleObject(child.info.hProcess, kWaitMs), WAIT_OBJECT_0);
  DWORD exitCode = 1;
  GetExitCodeProcess(child.info.hProcess, &exitCode);
  EXPECT_EQ(exitCode, 0u);
  CloseHandle(readyEvent);
  CloseHandle(goEvent);

  int starts = 0, ends = 0;
  std::set<std::string> lines;
  for (const LogEntry& entry : ParseLog(ReadFileText(LogPath()))) {
    ASSERT_NE(entry.kind, LogEntry::kBroken) << entry.text;
    starts += entry.kind == LogEntry::kStart;
    ends += entry.kind == LogEntry::kEnd;
    if (entry.kind == LogEntry::kLine) {
      EXPECT_TRUE(lines.insert(entry.text).second) << "twice: " << entry.text;
    }
  }
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(ends, 2);
  for (const char* who : {"parent", "child"})
    for (int i = 0; i < kLinesEach; ++i)
      EXPECT_EQ(lines.count(std::string(who) + " line " + std::to_string(i) + " of the shared log"), 1u);
}

} // namespace

// Each failure has its own exit code, 2 for an event that did not open and 3 for a go that never
// came, and the parent expects 0.
int RunLogChild(const char* ready, const char* go) {
  HANDLE readyEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, ready);
  HANDLE goEvent = OpenEventA(SYNCHRONIZE, FALSE, go);
  if (readyEvent == nullptr || goEvent == nullptr) return 2;
  g_log.Open(2, "Driftwarden");
  SetEvent(readyEvent);
  if (WaitForSingleObject(goEvent, kWaitMs) != WAIT_OBJECT_0) return 3;
  WriteLines(g_log, "child");
  g_log.Close();
  return 0;
}
