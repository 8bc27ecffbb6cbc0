#include "core/walks/hook_walk.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/walks/compare_outcome.h"
#include "tests/native/scripted/scripted_host.h"
#include "tests/support/recording_sink.h"

namespace {

using Places = std::vector<std::pair<uint32_t, uint32_t>>; // pos, length

Places PlacesOf(const HookWalkResult& walk) {
  Places places;
  for (uint32_t i = 0; i < walk.placeCount; ++i) places.emplace_back(walk.places[i].pos, walk.places[i].length);
  return places;
}

using Lines = std::vector<std::string>;
using Addresses = std::vector<uint64_t>;

constexpr uint32_t kStart = 0x401000;
constexpr uint32_t kFileOffset = 0x400;

ByteView View(const std::vector<uint8_t>& bytes) { return ByteView{bytes.data(), static_cast<uint32_t>(bytes.size())}; }

// A stretch whose memory copy equals the file's bytes (none of them 0) until a test changes it.
struct Stretch {
  std::vector<uint8_t> file;
  std::vector<uint8_t> memory;
  ScanPlan plan;

  explicit Stretch(uint32_t length) : file(kFileOffset + length, 0x77) {
    for (uint32_t i = 0; i < length; ++i) file[kFileOffset + i] = static_cast<uint8_t>(0x10 + i % 0x40);
    memory.assign(file.begin() + kFileOffset, file.end());
    plan.memoryStart = kStart;
    plan.fileOffset = kFileOffset;
    plan.length = length;
    plan.fileLength = length;
  }

  void Patch(uint32_t from, uint32_t to) {
    for (uint32_t pos = from; pos < to; ++pos) memory[pos] = 0xCC;
  }

  // The walk with the outcome that ends it.
  uint32_t Run(ScriptedHost& host, RecordingSink& sink) const {
    const HookWalkResult walk = Walk(host, sink);
    sink.Write(HookSearchOutcome(walk));
    return walk.total;
  }

  HookWalkResult Walk(ScriptedHost& host, RecordingSink& sink) const {
    return RunHookWalk(plan, View(file), View(memory), host, sink);
  }
};

TEST(HookWalk, IdenticalStretchGivesOnlyTheCompleteLine) {
  ScriptedHost host;
  RecordingSink sink;
  EXPECT_EQ(Stretch(0x100).Run(host, sink), 0u);
  EXPECT_EQ(sink.lines, Lines{"Complete: 0 byte diff"});
  EXPECT_TRUE(host.disassembled.empty());
}

TEST(HookWalk, EmptyStretchGivesOnlyTheCompleteLine) {
  ScriptedHost host;
  RecordingSink sink;
  EXPECT_EQ(Stretch(0).Run(host, sink), 0u);
  EXPECT_EQ(sink.lines, Lines{"Complete: 0 byte diff"});
}

TEST(HookWalk, ZeroBytesAreNeverReported) {
  Stretch stretch(0x20);
  stretch.memory[3] = 0;             // unread memory, or a zeroed byte
  stretch.file[kFileOffset + 9] = 0; // zero in the file, something in memory
  stretch.memory[9] = 0xCC;
  ScriptedHost host;
  RecordingSink sink;
  EXPECT_EQ(stretch.Run(host, sink), 0u);
  EXPECT_EQ(sink.lines, Lines{"Complete: 0 byte diff"});
}

TEST(HookWalk, DifferenceLineCarriesBothBytesAndTheInstruction) {
  Stretch stretch(0x20);
  stretch.memory[5] = 0xE9;
  ScriptedHost host;
  RecordingSink sink;
  host.Script(kStart + 5, "E9 FB0F0000", "JMP 00402005", "hooked");
  EXPECT_EQ(stretch.Run(host, sink), 5u);
  EXPECT_EQ(sink.lines,
            (Lines{"Diff - [0x401005] Mem: E9 : [0x405] File: 15 - JMP 00402005   hooked", "Complete: 5 byte diff"}));
  EXPECT_EQ(host.disassembled, Addresses{kStart + 5});
}

TEST(HookWalk, ElevenCharacterDumpResumesFiveBytesOn) {
  Stretch stretch(0x20);
  stretch.Patch(5, 11); // 5..10 all differ
  ScriptedHost host;
  RecordingSink sink;
  host.Script(kStart + 5, "E8 1A2B0000", "CALL 00403B2A");
  EXPECT_EQ(stretch.Run(host, sink), 5u + 1u);
  EXPECT_EQ(host.disassembled, (Addresses{kStart + 5, kStart + 10}));
}

TEST(HookWalk, FourteenCharacterDumpResumesBehindTheSixByteInstruction) {
  // Regression: the length was the dump's characters halved (7 here), which skipped the byte
  // right behind the instruction.
  Stretch stretch(0x20);
  stretch.Patch(0, 8);
  ScriptedHost host;
  RecordingSink sink;
  host.Script(kStart, "64:A1 00000000", "MOV EAX,DWORD PTR FS:[0]");
  EXPECT_EQ(stretch.Run(host, sink), 6u + 1u + 1u);
  EXPECT_EQ(host.disassembled, (Addresses{kStart, kStart + 6, kStart + 7}));
}

TEST(HookWalk, EmptyDumpCountsNothingAndGoesOnWithTheNextByte) {
  Stretch stretch(0x20);
  stretch.Patch(3, 5);
  ScriptedHost host;
  RecordingSink sink;
  host.Script(kStart + 3, "", "???");
  host.Script(kStart + 4, "9", "???"); // one character: no byte either
  EXPECT_EQ(stretch.Run(host, sink), 0u);
  EXPECT_EQ(host.disassembled, (Addresses{kStart + 3, kStart + 4}));
  EXPECT_EQ(sink.lines.back(), "Complete: 0 byte diff");
}

TEST(HookWalk, StopsAtTheFirstDifferenceAfterMoreThanFifty) {
  Stretch stretch(100);
  stretch.Patch(0, 100);
  ScriptedHost host;
  RecordingSink sink; // every instruction a one-byte "90"
  EXPECT_EQ(stretch.Run(host, sink), 51u);
  ASSERT_EQ(sink.lines.size(), 51u + 2u);
  for (uint32_t i = 0; i < 51; ++i) EXPECT_EQ(sink.lines[i].rfind("Diff - [0x", 0), 0u) << sink.lines[i];
  EXPECT_EQ(sink.lines[50].rfind("Diff - [0x401032]", 0), 0u); // reported at total 50
  EXPECT_EQ(sink.lines[51], "too many diff !! compare stop.");
  EXPECT_EQ(sink.lines[52], "Complete: 51 byte diff");
  EXPECT_EQ(host.disassembled.size(), 51u);
}

TEST(HookWalk, FiftyOneCountedWithoutAFurtherDifferenceEndsWithoutTheStopLine) {
  Stretch stretch(100);
  stretch.Patch(0, 51);
  ScriptedHost host;
  RecordingSink sink;
  EXPECT_EQ(stretch.Run(host, sink), 51u);
  ASSERT_EQ(sink.lines.size(), 52u);
  EXPECT_EQ(sink.lines.back(), "Complete: 51 byte diff");
}

TEST(HookWalk, DifferenceAtTheLastByteIsDisassembledAndEndsTheWalk) {
  Stretch stretch(16);
  stretch.memory[15] = 0xE8;
  ScriptedHost host;
  RecordingSink sink;
  host.Script(kStart + 15, "E8 1A2B0000", "CALL 00403B3E");
  EXPECT_EQ(stretch.Run(host, sink), 5u);
  EXPECT_EQ(host.disassembled, Addresses{kStart + 15});
  EXPECT_EQ(sink.lines.size(), 2u);
  EXPECT_EQ(sink.lines.back(), "Complete: 5 byte diff");
}

TEST(HookWalk, BytesNotBackedByTheFileAreNotCompared) {
  Stretch stretch(0x20);
  stretch.plan.fileLength = 0x10;
  stretch.memory[0x0F] = 0xCC; // compared
  stretch.memory[0x10] = 0xCC; // beyond the raw data: neither compared nor reported
  ScriptedHost host;
  RecordingSink sink;
  EXPECT_EQ(stretch.Run(host, sink), 1u);
  EXPECT_EQ(host.disassembled, Addresses{kStart + 0x0F});
}

TEST(HookWalk, ViewsShorterThanThePlanAreNotReadBeyond) {
  Stretch stretch(0x20);
  stretch.Patch(0, 0x20);
  stretch.memory.resize(4);
  stretch.file.resize(kFileOffset + 2);
  ScriptedHost host;
  RecordingSink sink;
  EXPECT_EQ(stretch.Run(host, sink), 2u);
  EXPECT_EQ(host.disassembled, (Addresses{kStart, kStart + 1}));
}

TEST(HookWalk, StopRequestEndsQuietly) {
  Stretch stretch(0x20);
  stretch.memory[2] = 0xCC;
  stretch.memory[9] = 0xCC;
  ScriptedHost host;
  RecordingSink sink;
  host.stopAfterChecks = 1; // the second difference sees the request
  EXPECT_EQ(stretch.Run(host, sink), 1u);
  EXPECT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0].rfind("Diff - [0x401002]", 0), 0u);
}

TEST(HookWalk, UnterminatedHostTextsAreCutAtTheirField) {
  Stretch stretch(0x20);
  stretch.memory[0] = 0xCC;
  ScriptedHost host;
  RecordingSink sink;
  host.Script(kStart, std::string(256, '9'), std::string(300, 'R'), std::string(256, 'C'));
  EXPECT_EQ(stretch.Run(host, sink), 127u); // 255 digits once the field is terminated
  EXPECT_EQ(sink.lines[0],
            "Diff - [0x401000] Mem: CC : [0x400] File: 10 - " + std::string(255, 'R') + "   " + std::string(255, 'C'));
}

TEST(HookWalk, KeepsEachDiffPlaceWithTheBytesItCounted) {
  Stretch stretch(0x20);
  stretch.Patch(2, 9);
  stretch.memory[0x10] = 0xCC;
  ScriptedHost host;
  RecordingSink sink;
  host.Script(kStart + 2, "E9 FB0F0000", "JMP 00402005");
  host.Script(kStart + 7, "", "???");
  const HookWalkResult walk = stretch.Walk(host, sink);
  EXPECT_EQ(walk.total, 5u + 0u + 1u + 1u);
  EXPECT_EQ(PlacesOf(walk), (Places{{2, 5}, {7, 0}, {8, 1}, {0x10, 1}}));
  EXPECT_EQ(sink.lines.size(), 4u); // the Diff lines only: the closing line is the caller's
  EXPECT_FALSE(walk.stopped);
}

TEST(HookWalk, KeepsAtMostItsCapacityOfPlacesAndSaysWhenItStopped) {
  Stretch stretch(100);
  stretch.Patch(0, 100);
  ScriptedHost host;
  RecordingSink sink;
  host.fallback = {"", "???", "", {}}; // counts nothing: the walk never stops
  const HookWalkResult endless = stretch.Walk(host, sink);
  EXPECT_EQ(sink.lines.size(), 100u);
  ASSERT_EQ(endless.placeCount, kMaxDiffPlaces);
  EXPECT_EQ(PlacesOf(endless).back(), std::make_pair(kMaxDiffPlaces - 1, 0u));
  EXPECT_FALSE(endless.stopped);

  ScriptedHost stopping;
  RecordingSink stoppingSink;
  const HookWalkResult stopped = stretch.Walk(stopping, stoppingSink);
  EXPECT_EQ(stopped.total, 51u);
  EXPECT_EQ(stopped.placeCount, 51u);
  EXPECT_TRUE(stopped.stopped);
}

TEST(HookWalk, CountsEarlierStretchesOfTheModuleForTheStopRule) {
  Stretch stretch(0x20);
  stretch.Patch(0, 4);
  ScriptedHost host;
  RecordingSink sink;
  host.fallback = {"CC", "INT3", "", {0xCC}};
  const HookWalkResult walk = RunHookWalk(stretch.plan, View(stretch.file), View(stretch.memory), host, sink, 49);
  EXPECT_EQ(walk.total, 51u);
  EXPECT_TRUE(walk.stopped);
  EXPECT_EQ(walk.placeCount, 2u); // 49 and 50 before them: the third difference stops the walk
}

} // namespace
