#include "core/walks/changed_bytes.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// A stretch of 0x40 bytes at file offset 0x10; memory equals the file (no 0 in either) until a
// case writes into memory.
struct Stretch {
  Bytes file;
  Bytes memory;
  ScanPlan plan;

  Stretch() : file(0x50, 0) {
    for (uint32_t i = 0; i < 0x40; ++i) file[0x10 + i] = static_cast<uint8_t>(0x41 + i);
    memory.assign(file.begin() + 0x10, file.end());
    plan.memoryStart = 0x401000;
    plan.fileOffset = 0x10;
    plan.length = 0x40;
    plan.fileLength = 0x40;
  }
  void Write(uint32_t pos, const Bytes& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) memory[pos + i] = bytes[i];
  }
  ByteView File() const { return {file.data(), static_cast<uint32_t>(file.size())}; }
  ByteView Memory() const { return {memory.data(), static_cast<uint32_t>(memory.size())}; }
};

struct Writes {
  uint32_t pos;
  Bytes bytes;
};

// Patches as "start-end:changed" separated by blanks.
std::string Group(const Stretch& s, const std::vector<DiffPlace>& places, uint32_t capacity = 8) {
  std::vector<Patch> patches(capacity);
  const uint32_t n = GroupPatches(s.plan, s.File(), s.Memory(), places.data(), static_cast<uint32_t>(places.size()),
                                  patches.data(), capacity);
  std::string out;
  for (uint32_t i = 0; i < n; ++i) {
    if (!out.empty()) out += ' ';
    out += std::to_string(patches[i].start) + "-" + std::to_string(patches[i].end) + ":" +
           std::to_string(patches[i].changed);
  }
  return out;
}

TEST(GroupPatches, ExtentAndCountComeFromTheBytes) {
  struct Case {
    const char* what;
    std::vector<Writes> writes;
    std::vector<DiffPlace> places;
    const char* patches;
  };
  const Case cases[] = {
      {"one five-byte jump", {{5, {0xE9, 1, 2, 3, 4}}}, {{5, 5}}, "5-10:5"},
      {"a six-byte instruction swallowed two changed bytes", {{3, {0x8B}}, {7, {0x90, 0x90}}}, {{3, 6}}, "3-9:3"},
      {"unchanged bytes at the instruction's end are not the patch's", {{0, {0xCC, 0xCC}}}, {{0, 6}}, "0-2:2"},
      {"a zeroed displacement inside the jump is counted", {{8, {0xE9, 0, 0, 0x10, 0}}}, {{8, 5}}, "8-13:5"},
      {"touching instructions", {{0, {0xE9, 1, 2, 3, 4, 0xC3}}}, {{0, 5}, {5, 1}}, "0-6:6"},
      {"four bytes apart: one patch", {{0, {0xE9, 1, 2, 3, 4}}, {9, {0xCC}}}, {{0, 5}, {9, 1}}, "0-10:6"},
      {"five bytes apart: two", {{0, {0xE9, 1, 2, 3, 4}}, {10, {0xCC}}}, {{0, 5}, {10, 1}}, "0-5:5 10-11:1"},
      {"an empty dump still covers its byte", {{4, {0xCC}}, {10, {0xCC}}}, {{4, 0}, {10, 0}}, "4-5:1 10-11:1"},
      {"a place that is no difference gives no patch", {}, {{4, 3}}, ""},
      {"instruction passing the compared length", {{0x3E, {0xE9, 0xE9}}}, {{0x3E, 5}}, "62-64:2"},
      {"place beyond the compared length", {{0x3F, {0xCC}}}, {{0x40, 1}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stretch s;
    for (const Writes& w : c.writes) s.Write(w.pos, w.bytes);
    EXPECT_EQ(Group(s, c.places), c.patches);
  }
}

TEST(GroupPatches, NoMoreThanCapacityAndNothingPastTheShorterView) {
  Stretch s;
  s.Write(0, {0xCC});
  s.Write(10, {0xCC});
  s.Write(20, {0xCC});
  EXPECT_EQ(Group(s, {{0, 1}, {10, 1}, {20, 1}}, 2), "0-1:1 10-11:1");
  s.memory.resize(12); // a memory copy shorter than the stretch
  EXPECT_EQ(Group(s, {{0, 1}, {10, 5}, {20, 1}}), "0-1:1 10-11:1");
}

TEST(CountZeroPlaces, ChangedBytesWithAZeroOnEitherSide) {
  Stretch s;
  EXPECT_EQ(CountZeroPlaces(s.plan, s.File(), s.Memory()).count, 0u);
  s.Write(7, {0});
  s.Write(9, {0xCC}); // a Diff place, not a zero place
  s.file[0x10 + 0x20] = 0;
  s.Write(0x20, {0x55});
  s.file[0x10 + 0x30] = 0;
  s.Write(0x30, {0}); // both 0: unchanged
  ZeroPlaces zero = CountZeroPlaces(s.plan, s.File(), s.Memory());
  EXPECT_EQ(zero.count, 2u);
  EXPECT_EQ(zero.first, 7u);
  s.plan.fileLength = 0x20; // the second lies past the compared length
  zero = CountZeroPlaces(s.plan, s.File(), s.Memory());
  EXPECT_EQ(zero.count, 1u);
}

} // namespace

namespace {

// Runs as "start-end:changed" separated by blanks, then "+more" when some did not fit.
std::string Runs(const Stretch& s, uint32_t capacity = 8) {
  std::vector<Patch> runs(capacity);
  uint32_t more = 0;
  const uint32_t n = ChangedRuns(s.plan, s.File(), s.Memory(), runs.data(), capacity, &more);
  std::string out;
  for (uint32_t i = 0; i < n; ++i) {
    if (!out.empty()) out += ' ';
    out += std::to_string(runs[i].start) + "-" + std::to_string(runs[i].end) + ":" + std::to_string(runs[i].changed);
  }
  if (more > 0) out += " +" + std::to_string(more);
  return out;
}

TEST(ChangedRuns, EveryChangeIsInARunZerosIncludedAndNearOnesJoin) {
  Stretch clean;
  EXPECT_EQ(Runs(clean), "");
  Stretch s;
  s.Write(2, {0xE9, 0x00}); // a zero in memory is a change like any other
  s.Write(8, {0xCC});       // 4 unchanged bytes behind the last: joined
  s.Write(0x14, {0x90});    // farther: a run of its own
  s.Write(0x3F, {0xC3});    // the stretch's last byte
  EXPECT_EQ(Runs(s), "2-9:3 20-21:1 63-64:1");
  EXPECT_EQ(Runs(s, 1), "2-9:3 +2");
}

} // namespace
