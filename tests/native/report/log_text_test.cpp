/*
 * Checks the text of a log by formatting known times and comparing whole lines, so a changed space
 * or digit fails. The banner helpers format into a roomy buffer, check the returned length against
 * the text, and hand the result to the splitter that insists on CR LF line ends. Later tests
 * shrink the capacity: a message is shortened, while a banner or a path that does not fit leaves
 * an empty text. Buffers filled with '#' show whether anything was written past the capacity
 * given.
 */
#include "core/report/log_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The framed lines have the same width as this rule: 12 signs, 50 characters between them, then 13
// signs make 75.
const std::string kRule(75, '=');

// Splits at CR LF and drops both characters. A blank line comes back as an empty string, and a
// lone LF stays inside its line, where the exact comparisons then catch it.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t end; (end = text.find("\r\n", begin)) != std::string::npos; begin = end + 2)
    lines.push_back(text.substr(begin, end - begin));
  // After the last match begin stands just behind its CR LF, so anything left over is an
  // unfinished last line.
  EXPECT_EQ(begin, text.size()) << "text does not end in CR LF";
  return lines;
}

std::string StartBanner(const LogTime& time, int32_t revision, const char* date, const char* clock) {
  char out[780];
  size_t length = FormatStartBanner(out, sizeof out, time, revision, date, clock);
  // The returned length leaves out the NUL, as strlen does.
  EXPECT_EQ(length, strlen(out));
  return out;
}

std::string EndBanner(const LogTime& time) {
  char out[520];
  size_t length = FormatEndBanner(out, sizeof out, time);
  EXPECT_EQ(length, strlen(out));
  return out;
}

struct StartCase {
  LogTime time;
  int32_t revision;
  const char* date;
  const char* clock;
  const char* stampLine;
  const char* revisionLine;
};

// Single digits show the zero padding: month 1 becomes 01 and 7 ms becomes 007. The build date and
// clock are copied as they are, so the two spaces in "Feb  3 2024" stay.
const StartCase kStartCases[] = {
    {{2009, 1, 22, 14, 24, 52, 7},
     2,
     "Jan 22 2009",
     "14:24:52",
     "============       Log Start: 2009, 01, 22 - 14:24:52:007     =============",
     "============    Revision [002]. Build: Jan 22 2009, 14:24:52  ============="},
    {{2024, 12, 31, 0, 0, 0, 0},
     0,
     "Feb  3 2024",
     "09:05:01",
     "============       Log Start: 2024, 12, 31 - 00:00:00:000     =============",
     "============    Revision [000]. Build: Feb  3 2024, 09:05:01  ============="},
    {{1999, 10, 9, 23, 59, 59, 999},
     999,
     "Dec 31 1999",
     "23:59:59",
     "============       Log Start: 1999, 10, 09 - 23:59:59:999     =============",
     "============    Revision [999]. Build: Dec 31 1999, 23:59:59  ============="},
};

TEST(LogText, StartBannerLinesAreExactAndAllAsWide) {
  for (const StartCase& c : kStartCases) {
    std::vector<std::string> lines = Lines(StartBanner(c.time, c.revision, c.date, c.clock));
    ASSERT_EQ(lines.size(), 6u) << c.stampLine;
    EXPECT_EQ(lines[0], kRule);
    EXPECT_EQ(lines[1], c.stampLine);
    EXPECT_EQ(lines[2], "============" + std::string(50, ' ') + "=============");
    EXPECT_EQ(lines[3], c.revisionLine);
    EXPECT_EQ(lines[4], kRule);
    // The start banner ends in a blank line, so its text closes with two CR LF in a row. The end
    // banner has no such line.
    EXPECT_EQ(lines[5], "");
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(lines[i].size(), 75u) << lines[i];
  }
}

TEST(LogText, EndBannerLinesAreExactAndAllAsWide) {
  const std::pair<LogTime, const char*> cases[] = {
      {{2009, 1, 22, 14, 24, 52, 7}, "============        Log End: 2009, 01, 22 - 14:24:52:007      ============="},
      {{2031, 11, 1, 0, 5, 9, 40}, "============        Log End: 2031, 11, 01 - 00:05:09:040      ============="},
  };
  for (const auto& [time, stampLine] : cases) {
    std::vector<std::string> lines = Lines(EndBanner(time));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], kRule);
    EXPECT_EQ(lines[1], stampLine);
    EXPECT_EQ(lines[2], kRule);
    EXPECT_EQ(lines[1].size(), 75u);
  }
}

TEST(LogText, YearAndRevisionAreWrittenInFull) {
  std::vector<std::string> lines = Lines(StartBanner({987, 1, 2, 3, 4, 5, 6}, 1000, "Jan  2 0987", "03:04:05"));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], "============       Log Start: 987, 01, 02 - 03:04:05:006     =============");
  EXPECT_EQ(lines[3], "============    Revision [1000]. Build: Jan  2 0987, 03:04:05  =============");
  lines = Lines(EndBanner({10000, 1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "============        Log End: 10000, 01, 02 - 03:04:05:006      =============");
}

TEST(LogText, MessageLineHasTwoDigitFieldsAndThreeDigitMilliseconds) {
  const std::pair<LogTime, const char*> cases[] = {
      {{2009, 1, 22, 4, 5, 6, 7}, "04:05:06:007     Complete: 3 byte diff\r\n"},
      {{2009, 1, 22, 0, 0, 0, 0}, "00:00:00:000     Complete: 3 byte diff\r\n"},
      {{2009, 1, 22, 23, 59, 59, 999}, "23:59:59:999     Complete: 3 byte diff\r\n"},
      {{2009, 1, 22, 12, 30, 45, 80}, "12:30:45:080     Complete: 3 byte diff\r\n"},
  };
  for (const auto& [time, expected] : cases) {
    char out[2048];
    EXPECT_EQ(FormatMessageLine(out, sizeof out, time, "Complete: 3 byte diff"), strlen(expected));
    EXPECT_STREQ(out, expected);
  }
}

// The prefix "hh:mm:ss:mmm     " is 17 characters; CR LF and the NUL take 3 more.
TEST(LogText, MessageTooLongIsCutAndTheLineStillEnds) {
  const LogTime time = {2009, 1, 22, 4, 5, 6, 7};
  // Room for the message is the capacity less 20. With 25 bytes that leaves 5, so "abcdef" becomes
  // "abcde"; with 20 it leaves none, and prefix and line end stand alone. At 19 even those do not
  // fit, and the result is the empty text.
  const struct {
    size_t capacity;
    const char* expected;
  } cases[] = {
      {17 + 6 + 3 + 10, "04:05:06:007     abcdef\r\n"},
      {17 + 6 + 3, "04:05:06:007     abcdef\r\n"},
      {17 + 6 + 2, "04:05:06:007     abcde\r\n"},
      {17 + 3, "04:05:06:007     \r\n"},
      {17 + 2, ""},
      {1, ""},
  };
  for (const auto& c : cases) {
    char out[64];
    // The fill makes a write past the capacity visible in the bytes behind it, which the loop
    // below compares.
    memset(out, '#', sizeof out);
    EXPECT_EQ(FormatMessageLine(out, c.capacity, time, "abcdef"), strlen(c.expected)) << c.capacity;
    EXPECT_STREQ(out, c.expected) << c.capacity;
    for (size_t i = c.capacity; i < sizeof out; ++i) ASSERT_EQ(out[i], '#') << c.capacity << " wrote at " << i;
  }
}

TEST(LogText, BannerThatDoesNotFitIsNotWrittenAtAll) {
  const LogTime time = {2009, 1, 22, 4, 5, 6, 7};
  // The lengths are measured from a banner that had ample room, so the limits below follow if the
  // layout changes. One byte more than the length holds the NUL; with exactly the length nothing
  // but an empty text is left.
  const size_t startLength = StartBanner(time, 2, "Jan 22 2009", "14:24:52").size();
  const size_t endLength = EndBanner(time).size();
  const struct {
    bool start;
    size_t capacity;
    size_t expected;
  } cases[] = {
      {true, startLength + 1, startLength}, {true, startLength, 0}, {true, 1, 0},
      {false, endLength + 1, endLength},    {false, endLength, 0},  {false, 1, 0},
  };
  for (const auto& c : cases) {
    char out[800];
    memset(out, '#', sizeof out);
    size_t length = c.start ? FormatStartBanner(out, c.capacity, time, 2, "Jan 22 2009", "14:24:52")
                            : FormatEndBanner(out, c.capacity, time);
    EXPECT_EQ(length, c.expected) << c.capacity;
    EXPECT_EQ(strlen(out), c.expected) << c.capacity;
    for (size_t i = c.capacity; i < sizeof out; ++i) ASSERT_EQ(out[i], '#') << c.capacity << " wrote at " << i;
  }
}

// With a capacity of 0 not even a NUL may be stored, so the one character must keep its '#'.
TEST(LogText, NothingIsWrittenIntoNoRoom) {
  const LogTime time = {2009, 1, 22, 4, 5, 6, 7};
  char out = '#';
  EXPECT_EQ(FormatMessageLine(&out, 0, time, "abc"), 0u);
  EXPECT_EQ(FormatStartBanner(&out, 0, time, 2, "Jan 22 2009", "14:24:52"), 0u);
  EXPECT_EQ(FormatEndBanner(&out, 0, time), 0u);
  EXPECT_EQ(FormatLogPath(&out, 0, "C:\\logs", "Driftwarden"), 0u);
  EXPECT_EQ(out, '#');
}

// The separator is added without looking at the directory's end, so "T:\" gives two backslashes.
// In the last two rows sizeof counts the NUL: 24 bytes hold the 23 characters, and 23 bytes give
// an empty path instead of a shortened one.
TEST(LogText, PathAddsTheSeparatorWhateverTheDirectoryEndsWith) {
  const struct {
    const char* directory;
    size_t capacity;
    const char* expected;
  } cases[] = {
      {"C:\\logs", 260, "C:\\logs\\Driftwarden.log"},
      {"T:\\", 260, "T:\\\\Driftwarden.log"},
      {"C:\\logs", sizeof "C:\\logs\\Driftwarden.log", "C:\\logs\\Driftwarden.log"},
      {"C:\\logs", sizeof "C:\\logs\\Driftwarden.log" - 1, ""},
  };
  for (const auto& c : cases) {
    char out[260];
    memset(out, '#', sizeof out);
    EXPECT_EQ(FormatLogPath(out, c.capacity, c.directory, "Driftwarden"), strlen(c.expected)) << c.capacity;
    EXPECT_STREQ(out, c.expected);
    for (size_t i = c.capacity; i < sizeof out; ++i) ASSERT_EQ(out[i], '#') << c.capacity << " wrote at " << i;
  }
}

} // namespace
