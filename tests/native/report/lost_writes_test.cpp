/*
 * Follows lost log and report lines from the counting of single writes to the sentence that tells
 * the user about them. Lists of system errors are run through the counter, and the totals it
 * builds are then formatted together with a path and the system's error text. The expected
 * sentences cover both parts, a file that did not open, a missing path or error text, and a buffer
 * too short for the line.
 */
#include "core/report/lost_writes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The writes of a scan, each the system's error of one (0: written), the file opened or not.
FileWrites Writes(const std::vector<uint32_t>& errors, bool opened = true) {
  FileWrites writes;
  // The last argument is true just for a failed write to a file that did not open; a written line,
  // with error 0, passes false.
  for (uint32_t error : errors) CountWrite(&writes, error, !opened && error != 0);
  return writes;
}

TEST(LostWrites, EveryWriteIsCountedAndTheFirstLostOneSaysWhy) {
  const FileWrites written = Writes({0, 0, 0});
  EXPECT_EQ(written.tried, 3u);
  EXPECT_EQ(written.lost, 0u);
  EXPECT_EQ(written.error, 0u);

  // The disk filled up after two lines; then a later error does not hide the first.
  const FileWrites full = Writes({0, 0, 112, 112, 5});
  EXPECT_EQ(full.tried, 5u);
  // Errors 112, 112 and 5 count as three lost writes, and the error kept stays 112, the cause of
  // the first loss.
  EXPECT_EQ(full.lost, 3u);
  EXPECT_EQ(full.error, 112u);
  EXPECT_FALSE(full.unopened);

  const FileWrites unopened = Writes({5, 5}, false);
  EXPECT_EQ(unopened.lost, 2u);
  EXPECT_EQ(unopened.error, 5u);
  EXPECT_TRUE(unopened.unopened);
}

// The buffer starts full of 'x', so the NUL that ends the text has to come from the formatter. The
// capacity must be at least 1 for that NUL to have a place.
std::string Line(LogPart part, const char* path, const FileWrites& writes, const char* errorText,
                 size_t capacity = kNotWrittenLineCapacity) {
  std::vector<char> out(capacity, 'x');
  const size_t length = FormatNotWrittenLine(out.data(), capacity, part, path, writes, errorText);
  EXPECT_EQ(length, std::string(out.data()).size());
  return out.data();
}

TEST(LostWrites, TheLineNamesTheFileWhatWasLostAndWhy) {
  struct LineCase {
    const char* what;
    LogPart part;
    const char* path;
    FileWrites writes;
    const char* errorText;
    const char* line;
  } const cases[] = {
      {"a log that could not be opened", LogPart::Log, "C:\\dbg\\Driftwarden.log", Writes({5, 5, 5}, false),
       "Access denied.",
       "Not written - C:\\dbg\\Driftwarden.log: 3 of 3 lines of this scan, the file could not be opened: Access "
       "denied. (error 5)"},
      {"a report whose disk filled up", LogPart::Report, "C:\\dbg\\Driftwarden.jsonl", Writes({0, 0, 112}),
       "Disk full.",
       "Not written - C:\\dbg\\Driftwarden.jsonl: 1 of 3 records of this scan, a write failed: Disk full. (error "
       "112)"},
      {"an error the system has no text for", LogPart::Log, "C:\\dbg\\Driftwarden.log", Writes({0, 9999}), "",
       "Not written - C:\\dbg\\Driftwarden.log: 1 of 2 lines of this scan, a write failed: (error 9999)"},
      {"a log whose path did not fit", LogPart::Log, "", Writes({206}, false), "The filename or extension is too long.",
       "Not written - the log: 1 of 1 lines of this scan, the file could not be opened: The filename or "
       "extension is too long. (error 206)"},
      {"a report whose path did not fit", LogPart::Report, "", Writes({206}, false), "",
       "Not written - the report: 1 of 1 records of this scan, the file could not be opened: (error 206)"},
      // A text of many lines stays on one.
      {"a system text of two lines", LogPart::Log, "D.log", Writes({1}), "First.\r\nSecond.",
       "Not written - D.log: 1 of 1 lines of this scan, a write failed: First.??Second. (error 1)"},
  };
  // An empty path is replaced by "the log" or "the report", an empty error text leaves the number
  // alone, and CR and LF each turn into a question mark.
  for (const LineCase& c : cases) EXPECT_EQ(Line(c.part, c.path, c.writes, c.errorText), c.line) << c.what;
}

TEST(LostWrites, TheLongestLineFitsItsRoomAndAShorterRoomCutsIt) {
  // The path is 3 characters of drive, 240 of directory and 16 of separator and file name, 259 in
  // all.
  const std::string path = "C:\\" + std::string(259 - 3 - 16, 'p') + "\\Driftwarden.log";
  ASSERT_EQ(path.size(), 259u);
  const std::string text(255, 't');
  FileWrites writes;
  // The largest 32-bit value takes ten digits, the most any of the three numbers can need.
  writes.tried = writes.lost = writes.error = UINT32_MAX;
  writes.unopened = true;
  const std::string line = Line(LogPart::Report, path.c_str(), writes, text.c_str());
  // The error number stands last, so finding its 19 characters whole proves that nothing was cut
  // in the default capacity.
  EXPECT_EQ(line.substr(line.size() - 19), " (error 4294967295)") << "cut: " << line.size();
  EXPECT_EQ(Line(LogPart::Log, "D.log", Writes({1}), "", 16), "Not written - D");
  EXPECT_EQ(Line(LogPart::Log, "D.log", Writes({1}), "", 1), "");
}

} // namespace
