#include "log/log_file.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log_test_support.h"
#include "tests/support/log_reader.h"

namespace {

using Kind = LogEntry::Kind;

// The longest message a 2048-character line holds: the 17-character prefix, CR LF and the NUL.
constexpr size_t kLongestMessage = 2048 - 17 - 2 - 1;

std::string BannerStamp(const SYSTEMTIME& t) {
  char text[64];
  snprintf(text, sizeof text, "%04u, %02u, %02u - %02u:%02u:%02u:%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
           t.wSecond, t.wMilliseconds);
  return text;
}

// Local time, since that is what the stamps in the log are compared with.
SYSTEMTIME Now() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return now;
}

using LogFileTest = TempFolderTest;

// Takes the time before Open and after Close, so each stamp in the file must lie between the two,
// ends included.
TEST_F(LogFileTest, RunWritesStartBannerLinesAndEndBanner) {
  const std::string before = BannerStamp(Now());
  LogFile log;
  log.Open(2, "Driftwarden");
  log.Print("[%s] pid: %d, Base: %X", "kernel32", 1234, 0x7B800000u);
  log.Print("Complete: %d byte diff", 0);
  log.Close();
  const std::string after = BannerStamp(Now());

  // Asked after Close: closing does not clear the path.
  EXPECT_EQ(log.GetPath(), LogPath());
  std::vector<LogEntry> entries = ParseLog(ReadFileText(LogPath()));
  ASSERT_EQ(Kinds(entries), (std::vector<Kind>{LogEntry::kStart, LogEntry::kLine, LogEntry::kLine, LogEntry::kEnd}));
  EXPECT_EQ(entries[0].text, "002");
  EXPECT_EQ(entries[1].text, "[kernel32] pid: 1234, Base: 7B800000");
  EXPECT_EQ(entries[2].text, "Complete: 0 byte diff");
  // Banner stamps are the local date and time; line stamps its time of day.
  for (const LogEntry& entry : entries) {
    // A line's stamp has no date. In "2009, 01, 22 - 14:24:52:007" the date and dash take 15
    // characters, so substr(15) leaves "14:24:52:007", which compares with a line's stamp.
    const std::string from = entry.kind == LogEntry::kLine ? before.substr(15) : before;
    const std::string to = entry.kind == LogEntry::kLine ? after.substr(15) : after;
    EXPECT_LE(from, entry.stamp);
    EXPECT_LE(entry.stamp, to);
  }
}

TEST_F(LogFileTest, AnotherRunAppendsAfterWhatIsThere) {
  // Old content with no final line end, a NUL and bytes above 0x7F: it has to survive byte for
  // byte, so it is compared as raw bytes and not parsed.
  const std::string old = std::string("old text\r\nno line end", 21) + '\0' + "\x80\xff";
  WriteFileText(LogPath(), old);
  const char* messages[] = {"first run", "second run"};
  std::string previous = old;
  for (const char* message : messages) {
    LogFile log;
    log.Open(2, "Driftwarden");
    log.Print("%s", message);
    log.Close();
    std::string content = ReadFileText(LogPath());
    ASSERT_EQ(content.compare(0, previous.size(), previous), 0) << "earlier content changed";
    // Parses only what this run added; the text before it holds the old bytes, which are no log
    // entries.
    std::vector<LogEntry> block = ParseLog(content.substr(previous.size()));
    ASSERT_EQ(Kinds(block), (std::vector<Kind>{LogEntry::kStart, LogEntry::kLine, LogEntry::kEnd}));
    EXPECT_EQ(block[1].text, message);
    previous = content;
  }
}

TEST_F(LogFileTest, NothingIsWrittenBeforeOpenOrAfterClose) {
  LogFile log;
  // Neither a Print nor a Close without an Open may create the file.
  log.Print("before open");
  log.Close();
  EXPECT_FALSE(FileExists(LogPath()));

  log.Open(2, "Driftwarden");
  log.Close();
  const std::string closed = ReadFileText(LogPath());
  log.Print("after close");
  log.Close();
  // Comparing the whole content also shows that the second Close adds no second end banner.
  EXPECT_EQ(ReadFileText(LogPath()), closed);
  EXPECT_EQ(Kinds(ParseLog(closed)), (std::vector<Kind>{LogEntry::kStart, LogEntry::kEnd}));
}

TEST_F(LogFileTest, GlobalLogStartsClosed) {
  // Holds only while no earlier test in this process has opened g_log; RunLogChild opens it in a
  // process of its own.
  EXPECT_STREQ(g_log.GetPath(), "");
  g_log.Print("before open");
  EXPECT_EQ(CountFiles(folder_), 0u);
}

// tools/wine-prefix.sh maps drive T: to a scratch folder.
TEST_F(LogFileTest, DriveRootGivesTwoBackslashesAndStillOpens) {
  ASSERT_TRUE(SetCurrentDirectoryA("T:\\")) << "no drive T: in this Wine prefix";
  // The drive's root is outside the fixture's folder, so TearDown does not clear it. A log left
  // there would be appended to and give extra entries.
  DeleteFileA("T:\\Driftwarden.log");
  LogFile log;
  log.Open(2, "Driftwarden");
  log.Print("at the root");
  log.Close();
  EXPECT_STREQ(log.GetPath(), "T:\\\\Driftwarden.log");
  std::vector<LogEntry> entries = ParseLog(ReadFileText("T:\\Driftwarden.log"));
  // Deleted before the checks, so that a failing ASSERT leaves no file on the drive.
  DeleteFileA("T:\\Driftwarden.log");
  ASSERT_EQ(Kinds(entries), (std::vector<Kind>{LogEntry::kStart, LogEntry::kLine, LogEntry::kEnd}));
  EXPECT_EQ(entries[1].text, "at the root");
}

// A path that does not fit in 260 characters leaves the log closed and its path empty.
TEST_F(LogFileTest, PathLongerThan259CharactersIsNotOpened) {
  const size_t fixed = folder_.size() + 1 + 4; // "\" and ".log"
  ASSERT_LT(fixed, 259u);
  for (size_t length : {size_t{259}, size_t{260}}) {
    // Makes the full path exactly length characters long: 259 and the NUL just fill 260, one more
    // no longer fits.
    const std::string name(length - fixed, 'n');
    LogFile log;
    log.Open(2, name.c_str());
    log.Print("a line");
    log.Close();
    if (length == 259) {
      EXPECT_EQ(log.GetPath(), folder_ + "\\" + name + ".log");
      EXPECT_EQ(Kinds(ParseLog(ReadFileText(log.GetPath()))),
                (std::vector<Kind>{LogEntry::kStart, LogEntry::kLine, LogEntry::kEnd}));
      // The next round expects an empty folder, so this round's file must go.
      ASSERT_TRUE(DeleteFileA(log.GetPath()));
    } else {
      EXPECT_STREQ(log.GetPath(), "");
      EXPECT_EQ(CountFiles(folder_), 0u);
    }
  }
}

// 259 characters is the longest current directory GetCurrentDirectoryA gives within 260; Wine
// reaches a longer one through the "\\?\" form and then gives none.
TEST_F(LogFileTest, CurrentDirectoryTooLongLeavesTheLogClosed) {
  wchar_t folder[MAX_PATH];
  ASSERT_NE(MultiByteToWideChar(CP_ACP, 0, folder_.c_str(), -1, folder, MAX_PATH), 0);
  for (size_t length : {size_t{259}, size_t{260}}) {
    const std::wstring deep = std::wstring(L"\\\\?\\") + folder + L"\\" +
                              std::wstring(length - folder_.size() - 1, L'd');
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryW(deep.c_str()));
    LogFile log;
    log.Open(2, "Driftwarden");
    log.Print("a line");
    log.Close();
    EXPECT_STREQ(log.GetPath(), "") << length;
    ASSERT_TRUE(SetCurrentDirectoryA(folder_.c_str()));
    EXPECT_TRUE(RemoveDirectoryW(deep.c_str())) << "a file was left in the directory of length " << length;
  }
}

TEST_F(LogFileTest, LongMessageIsCutAndTheLineStillEnds) {
  // 2028 characters just fit and 2029 are one too many; 2047 fits a 2048-character buffer only
  // without prefix and line end, and 5000 is far beyond it.
  for (size_t length : {kLongestMessage, kLongestMessage + 1, size_t{2047}, size_t{5000}}) {
    std::string message;
    // Running through the alphabet makes a shifted or wrongly cut text differ from the expected
    // one, which a single repeated letter would not.
    for (size_t i = 0; i < length; ++i) message += static_cast<char>('a' + i % 26);
    DeleteFileA(LogPath().c_str());
    LogFile log;
    log.Open(2, "Driftwarden");
    log.Print("%s", message.c_str());
    log.Print("next");
    log.Close();
    std::vector<LogEntry> entries = ParseLog(ReadFileText(LogPath()));
    ASSERT_EQ(Kinds(entries), (std::vector<Kind>{LogEntry::kStart, LogEntry::kLine, LogEntry::kLine, LogEntry::kEnd}))
        << length;
    EXPECT_EQ(entries[1].text, message.substr(0, kLongestMessage)) << length;
    // The following line has to stand on its own, which fails if the cut line lost its CR LF.
    EXPECT_EQ(entries[2].text, "next");
  }
}

TEST_F(LogFileTest, ThreadsPrintingAtOnceKeepEveryLineWholeAndInStampOrder) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 300;
  LogFile log;
  log.Open(2, "Driftwarden");
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kLinesEach; ++i) log.Print("thread %d line %d", t, i);
    });
  for (std::thread& thread : threads) thread.join();
  log.Close();

  std::vector<LogEntry> entries = ParseLog(ReadFileText(LogPath()));
  // 8 threads with 300 lines each and the two banners: 2402 entries.
  ASSERT_EQ(entries.size(), size_t{kThreads * kLinesEach + 2});
  EXPECT_EQ(entries.front().kind, LogEntry::kStart);
  EXPECT_EQ(entries.back().kind, LogEntry::kEnd);
  std::set<std::string> lines;
  std::string previous = entries.front().stamp.substr(15); // the banner's time of day
  for (size_t i = 1; i + 1 < entries.size(); ++i) {
    ASSERT_EQ(entries[i].kind, LogEntry::kLine) << entries[i].text;
    EXPECT_TRUE(lines.insert(entries[i].text).second) << "twice: " << entries[i].text;
    // Equal stamps are allowed, as many lines fall into one millisecond. A smaller one would mean
    // that a line was stamped before another but written after it.
    EXPECT_LE(previous, entries[i].stamp) << "line " << i << " out of order";
    previous = entries[i].stamp;
  }
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kLinesEach; ++i)
      EXPECT_EQ(lines.count("thread " + std::to_string(t) + " line " + std::to_string(i)), 1u);
}

// Close takes the lock that every line takes: a line is either whole before the end banner or not
// written at all, however the threads meet. Each round is one more meeting.
TEST_F(LogFileTest, LinesPrintedWhileClosingNeverFollowTheEndBanner) {
  constexpr int kRounds = 30;
  constexpr int kThreads = 4;
  constexpr int kLinesBeforeClose = 40;
  for (int round = 0; round < kRounds; ++round) {
    // Each round needs a file of its own, or the end banner of the round before would stand among
    // the lines.
    DeleteFileA(LogPath().c_str());
    LogFile log;
    log.Open(2, "Driftwarden");
    // Raised only after Print has returned, so when it reads 40, at least 40 lines were printed
    // before Close began.
    std::atomic<int> printed{0};
    std::atomic<bool> closed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // Still printing for a while after Close returns: those lines must go nowhere.
        for (int i = 0; !closed; ++i, ++printed) log.Print("thread %d line %d", t, i);
      });
    while (printed < kLinesBeforeClose) std::this_thread::yield();
    log.Close();
    // Set only after Close has returned, so that the threads go on printing during the call and
    // for a moment after it.
    closed = true;
    // Joined before the file is read, so a line that wrongly followed the end banner would be
    // there to see; the threads also use this round's locals by reference.
    for (std::thread& thread : threads) thread.join();

    std::vector<LogEntry> entries = ParseLog(ReadFileText(LogPath()));
    // At least the 40 lines counted before Close and the two banners; how many more got in depends
    // on timing.
    ASSERT_GE(entries.size(), size_t{kLinesBeforeClose + 2}) << "round " << round;
    EXPECT_EQ(entries.front().kind, LogEntry::kStart) << "round " << round;
    ASSERT_EQ(entries.back().kind, LogEntry::kEnd) << "round " << round;
    for (size_t i = 1; i + 1 < entries.size(); ++i)
      ASSERT_EQ(entries[i].kind, LogEntry::kLine) << "round " << round << ", " << i << ": " << entries[i].text;
  }
}

} // namespace
