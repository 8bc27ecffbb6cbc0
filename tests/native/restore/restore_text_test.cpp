#include "core/restore/restore_text.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string Line(RestoreTarget target, uint32_t address, const std::vector<uint8_t>& before,
                 const std::vector<uint8_t>& after, uint32_t written) {
  char line[kRestoreLineSize];
  FormatRestoreLine(line, sizeof line, target, address, static_cast<uint32_t>(before.size()), before.data(),
                    after.data(), written);
  return line;
}

TEST(RestoreText, PlaceLines) {
  const std::vector<uint8_t> hook = {0xE9, 0x5B, 0x36, 0x38, 0x9D};
  const std::vector<uint8_t> file = {0x55, 0x89, 0xE5, 0x57, 0x56};
  EXPECT_EQ(Line(RestoreTarget::Code, 0x63082350, hook, file, 5),
            "Restored - [0x63082350] 5 bytes: E9 5B 36 38 9D -> 55 89 E5 57 56");
  EXPECT_EQ(Line(RestoreTarget::Code, 0x63082350, hook, file, 3),
            "Restore fail - [0x63082350] 5 bytes: E9 5B 36 38 9D -> 55 89 E5 57 56, the debugger wrote 3 of 5");
  EXPECT_EQ(Line(RestoreTarget::Code, 0x63082350, hook, file, 0),
            "Restore fail - [0x63082350] 5 bytes: E9 5B 36 38 9D -> 55 89 E5 57 56, the debugger wrote 0 of 5");
  EXPECT_EQ(Line(RestoreTarget::Code, 0x00401000, {0xCC}, {0x8B}, 1), "Restored - [0x00401000] 1 byte: CC -> 8B");
  EXPECT_EQ(Line(RestoreTarget::ImportSlot, 0x00402010, {0x30, 0x12, 0x00, 0x10}, {0x28, 0x1A, 0x80, 0x7C}, 4),
            "Restored - [0x00402010] import slot, 4 bytes: 30 12 00 10 -> 28 1A 80 7C");
  EXPECT_EQ(Line(RestoreTarget::ExportEntry, 0x630A1234, {0x00, 0x00, 0xA3, 0x9D}, {0x50, 0x23, 0x00, 0x00}, 0),
            "Restore fail - [0x630A1234] export entry, 4 bytes: 00 00 A3 9D -> 50 23 00 00, the debugger wrote 0 of 4");
}

// Up to kRestoreShownBytes a side is shown whole; beyond, the first of them and " ...".
TEST(RestoreText, LongPlacesShowTheirFirstBytes) {
  std::vector<uint8_t> before(kRestoreShownBytes, 0xAB);
  std::vector<uint8_t> after(kRestoreShownBytes, 0x01);
  std::string shownBefore = "AB";
  std::string shownAfter = "01";
  for (uint32_t i = 1; i < kRestoreShownBytes; ++i) {
    shownBefore += " AB";
    shownAfter += " 01";
  }
  EXPECT_EQ(Line(RestoreTarget::Code, 0x1000, before, after, kRestoreShownBytes),
            "Restored - [0x00001000] 32 bytes: " + shownBefore + " -> " + shownAfter);
  before.push_back(0xCD);
  after.push_back(0xEF);
  EXPECT_EQ(Line(RestoreTarget::Code, 0x1000, before, after, kRestoreShownBytes + 1),
            "Restored - [0x00001000] 33 bytes: " + shownBefore + " ... -> " + shownAfter + " ...");
}

// The longest line a plan can give fits kRestoreLineSize whole.
TEST(RestoreText, LongestLineFits) {
  const std::vector<uint8_t> bytes(kMaxRestoreWriteLength, 0xFF);
  const std::string line = Line(RestoreTarget::ExportEntry, 0xFFFFFFFF, bytes, bytes, kMaxRestoreWriteLength - 1);
  EXPECT_LT(line.size() + 1, kRestoreLineSize);
  EXPECT_NE(line.find(", the debugger wrote 1023 of 1024"), std::string::npos) << line;
}

TEST(RestoreText, DoneLines) {
  struct Case {
    RestoreTotals totals;
    const char* line;
  };
  const Case cases[] = {
      {{6, 19, 2, 0, 0}, "Restore - 6 places, 19 bytes in 2 modules written, 0 failed"},
      {{1, 1, 1, 2, 0}, "Restore - 1 place, 1 byte in 1 module written, 2 failed"},
      {{0, 0, 0, 1, 0}, "Restore - 0 places, 0 bytes in 0 modules written, 1 failed"},
      {{4, 20, 1, 0, 3}, "Restore - 4 places, 20 bytes in 1 module written, 0 failed, 3 left out"},
  };
  for (const Case& c : cases) {
    char line[kRestoreLineSize];
    FormatRestoreDoneLine(line, sizeof line, c.totals);
    EXPECT_STREQ(line, c.line);
  }
}

TEST(RestoreText, Questions) {
  struct Case {
    RestoreCounts counts;
    const char* text;
  };
  const Case cases[] = {
      {{6, 19, 2, 0}, "Write the file's bytes back over 6 changed places (19 bytes) in 2 modules?"},
      {{1, 1, 1, 0}, "Write the file's bytes back over 1 changed place (1 byte) in 1 module?"},
      {{1024, 5000, 3, 1},
       "Write the file's bytes back over 1024 changed places (5000 bytes) in 3 modules? 1 more place is left out."},
      {{2, 8, 1, 7},
       "Write the file's bytes back over 2 changed places (8 bytes) in 1 module? 7 more places are left out."},
  };
  for (const Case& c : cases) {
    char text[256];
    FormatRestoreQuestion(text, sizeof text, c.counts);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(RestoreText, CutToTheBufferAndTerminated) {
  const uint8_t bytes[] = {0xE9, 0x00};
  char text[16];
  std::memset(text, '#', sizeof text);
  FormatRestoreLine(text, sizeof text, RestoreTarget::Code, 0x63082350, 2, bytes, bytes, 2);
  EXPECT_STREQ(text, "Restored - [0x6");
  FormatRestoreDoneLine(text, sizeof text, RestoreTotals{});
  EXPECT_STREQ(text, "Restore - 0 pla");
  FormatRestoreQuestion(text, sizeof text, RestoreCounts{});
  EXPECT_STREQ(text, "Write the file'");
  text[0] = '#';
  FormatRestoreLine(text, 0, RestoreTarget::Code, 0, 2, bytes, bytes, 0);
  FormatRestoreDoneLine(text, 0, RestoreTotals{});
  FormatRestoreQuestion(text, 0, RestoreCounts{});
  EXPECT_EQ(text[0], '#');
}

} // namespace
