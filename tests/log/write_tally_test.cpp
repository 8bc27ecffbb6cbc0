// What the log counts in a thread's WriteTally: each line and record the thread gives it between
// Open and Close, written or lost, and why a lost one was lost; nothing of other threads.
#include "log/write_tally.h"

#include <windows.h>

#include <string>
#include <thread>

#include "log/log_file.h"
#include "log_test_support.h"
#include "tests/support/log_reader.h"

namespace {

constexpr char kRecord[] = "{\"record\":\"x\"}\n";

using WriteTallyTest = TempFolderTest;

void Record(LogFile& log) { log.Record(kRecord, sizeof kRecord - 1); }

void ExpectWrites(const FileWrites& writes, uint32_t tried, uint32_t lost, uint32_t error, bool unopened,
                  const char* what) {
  EXPECT_EQ(writes.tried, tried) << what;
  EXPECT_EQ(writes.lost, lost) << what;
  EXPECT_EQ(writes.error, error) << what;
  EXPECT_EQ(writes.unopened, unopened) << what;
}

TEST_F(WriteTallyTest, CountsWhatTheThreadWritesFromOpenToClose) {
  LogFile log;
  WriteTally tally;
  EXPECT_EQ(WriteTally::OnThisThread(), &tally);
  log.Print("before open");
  Record(log);
  log.Open(2, "Driftwarden");
  log.Print("one");
  log.Print("two");
  Record(log);
  log.Close();
  log.Print("after close");
  Record(log);
  ExpectWrites(tally.log, 2, 0, 0, false, "the log");
  ExpectWrites(tally.report, 1, 0, 0, false, "the report");
  EXPECT_EQ(LogMessages(ReadFileText(LogPath())), (std::vector<std::string>{"one", "two"}));
}

// Each file opens whether or not the other does; what the one that did not takes is counted lost,
// with the reason it could not be opened.
TEST_F(WriteTallyTest, AFileThatCouldNotBeOpenedLosesEachWriteAndTheOtherIsWritten) {
  for (const char* name : {"Driftwarden.log", "Driftwarden.jsonl"}) {
    const std::string folder = folder_ + "\\" + name;
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const bool logLost = std::string(name) == "Driftwarden.log";
    LogFile log;
    WriteTally tally;
    log.Open(2, "Driftwarden");
    log.Print("one");
    log.Print("two");
    log.Print("three");
    Record(log);
    Record(log);
    log.Close();
    ExpectWrites(tally.log, 3, logLost ? 3 : 0, logLost ? ERROR_ACCESS_DENIED : 0, logLost, name);
    ExpectWrites(tally.report, 2, logLost ? 0 : 2, logLost ? 0 : ERROR_ACCESS_DENIED, !logLost, name);
    EXPECT_EQ(log.GetPath(), folder_ + "\\Driftwarden.log") << "the path is kept";
    EXPECT_EQ(log.GetReportPath(), folder_ + "\\Driftwarden.jsonl") << "the path is kept";
    const std::string other = logLost ? folder_ + "\\Driftwarden.jsonl" : LogPath();
    const std::string text = ReadFileText(other);
    if (logLost)
      EXPECT_EQ(text, std::string(kRecord) + kRecord);
    else
      EXPECT_EQ(LogMessages(text), (std::vector<std::string>{"one", "two", "three"}));
    ASSERT_TRUE(DeleteFileA(other.c_str()));
    EXPECT_TRUE(RemoveDirectoryA(folder.c_str())) << "something was made in " << folder;
  }
}

TEST_F(WriteTallyTest, APathThatDoesNotFitIsWhyItsFileLosesItsWrites) {
  // Room for the log's path, one character short for the report's.
  const std::string name(259 - folder_.size() - 1 - 4, 'n');
  LogFile log;
  WriteTally tally;
  log.Open(2, name.c_str());
  log.Print("a line");
  Record(log);
  log.Close();
  ExpectWrites(tally.log, 1, 0, 0, false, "the log");
  ExpectWrites(tally.report, 1, 1, ERROR_FILENAME_EXCED_RANGE, true, "the report");
  EXPECT_STREQ(log.GetReportPath(), "");
  ASSERT_TRUE(DeleteFileA(log.GetPath()));
}

TEST_F(WriteTallyTest, EachThreadCountsOnlyItsOwnWrites) {
  LogFile log;
  log.Open(2, "Driftwarden");
  WriteTally mine;
  FileWrites theirs;
  std::thread other([&] {
    log.Print("no tally on this thread");
    WriteTally tally;
    log.Print("theirs");
    log.Print("theirs");
    Record(log);
    theirs = tally.log;
  });
  log.Print("mine");
  other.join();
  {
    // A tally kept inside another one counts alone while it lasts.
    WriteTally inner;
    log.Print("inner");
    ExpectWrites(inner.log, 1, 0, 0, false, "the inner tally");
  }
  EXPECT_EQ(WriteTally::OnThisThread(), &mine);
  log.Print("mine again");
  log.Close();
  ExpectWrites(mine.log, 2, 0, 0, false, "this thread's");
  ExpectWrites(mine.report, 0, 0, 0, false, "this thread's report");
  ExpectWrites(theirs, 2, 0, 0, false, "the other thread's");
}

TEST_F(WriteTallyTest, NoTallyIsKeptUntilOneIsMadeAndAfterItEnds) {
  EXPECT_EQ(WriteTally::OnThisThread(), nullptr);
  { WriteTally tally; }
  EXPECT_EQ(WriteTally::OnThisThread(), nullptr);
}

} // namespace
