#include "scan/hook_walk.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "scripted_host.h"

namespace {

using Lines = std::vector<std::string>;
using Addresses = std::vector<uint32_t>;

// The two bases differ so that a mix-up shows: position 5 is 0x401005 in memory and 0x405 in the
// file.
constexpr uint32_t kStart = 0x401000;
constexpr uint32_t kFileOffset = 0x400;

// The view points into the vector, so the vector must outlive it and keep its size while the view
// is in use.
ByteView View(const std::vector<uint8_t>& bytes) {
  return ByteView{bytes.data(), static_cast<uint32_t>(bytes.size())};
}

// A stretch whose memory copy equals the file's bytes (none of them 0) until a test changes it.
struct Stretch {
  std::vector<uint8_t> file;
  std::vector<uint8_t> memory;
  ScanPlan plan;

  explicit Stretch(uint32_t length) : file(kFileOffset + length, 0x77) {
    // The values run from 0x10 to 0x4F and repeat after 64 bytes. They are never 0, which the walk
    // does not report, and never 0xCC, so Patch changes each byte it touches. Neighbours differ,
    // so a comparison shifted by one byte would show as well.
    for (uint32_t i = 0; i < length; ++i)
      file[kFileOffset + i] = static_cast<uint8_t>(0x10 + i % 0x40);
    // Taken after the pattern is written and without the bytes before it: memory[0] answers to
    // file[kFileOffset].
    memory.assign(file.begin() + kFileOffset, file.end());
    plan.memoryStart = kStart;
    plan.fileOffset = kFileOffset;
    plan.length = length;
    plan.fileLength = length;
  }

  // The range is half open: Patch(5, 11) changes 5 to 10. It must end within the stretch.
  void Patch(uint32_t from, uint32_t to) {
    for (uint32_t pos = from; pos < to; ++pos) memory[pos] = 0xCC;
  }

  uint32_t Run(ScriptedHost& host, HookWalkReport* report = nullptr) const {
    return RunHookWalk(plan, View(file), View(memory), host, report);
  }
};

// Records what the walk tells it, and how many lines stood in the log by then.
struct RecordingReport : HookWalkReport {
  std::vector<std::pair<uint32_t, uint32_t>> places; // pos, length
  size_t linesBefore = 0;
  int calls = 0;

  void Explain(const ScanPlan&, ByteView, ByteView, const DiffPlace* given, uint32_t count,
               WalkHost& host) override {
    ++calls;
    linesBefore = static_cast<ScriptedHost&>(host).lines.size();
    for (uint32_t i = 0; i < count; ++i) places.emplace_back(given[i].pos, given[i].length);
  }
};

using Places = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(HookWalk, IdenticalStretchGivesOnlyTheCompleteLine) {
  ScriptedHost host;
  EXPECT_EQ(Stretch(0x100).Run(host), 0u);
  EXPECT_EQ(host.lines, Lines{"Complete: 0 byte diff"});
  EXPECT_TRUE(host.disassembled.empty());
}

TEST(HookWalk, EmptyStretchGivesOnlyTheCompleteLine) {
  ScriptedHost host;
  EXPECT_EQ(Stretch(0).Run(host), 0u);
  EXPECT_EQ(host.lines, Lines{"Complete: 0 byte diff"});
}

TEST(HookWalk, ZeroBytesAreNeverReported) {
  Stretch stretch(0x20);
  stretch.memory[3] = 0;             // unread memory, or a zeroed byte
  stretch.file[kFileOffset + 9] = 0; // zero in the file, something in memory
  stretch.memory[9] = 0xCC;
  ScriptedHost host;
  EXPECT_EQ(stretch.Run(host), 0u);
  EXPECT_EQ(host.lines, Lines{"Complete: 0 byte diff"});
}

TEST(HookWalk, DifferenceLineCarriesBothBytesAndTheInstruction) {
  Stretch stretch(0x20);
  stretch.memory[5] = 0xE9;
  ScriptedHost host;
  host.Script(kStart + 5, "E9 FB0F0000", "JMP 00402005", "hooked");
  EXPECT_EQ(stretch.Run(host), 5u);
  EXPECT_EQ(host.lines,
            (Lines{"Diff - [0x401005] Mem: E9 : [0x405] File: 15 - JMP 00402005   hooked",
                   "Complete: 5 byte diff"}));
  EXPECT_EQ(host.disassembled, Addresses{kStart + 5});
}

TEST(HookWalk, ElevenCharacterDumpResumesFiveBytesOn) {
  Stretch stretch(0x20);
  stretch.Patch(5, 11); // 5..10 all differ
  ScriptedHost host;
  host.Script(kStart + 5, "E8 1A2B0000", "CALL 00403B2A");
  EXPECT_EQ(stretch.Run(host), 5u + 1u);
  EXPECT_EQ(host.disassembled, (Addresses{kStart + 5, kStart + 10}));
}

TEST(HookWalk, FourteenCharacterDumpResumesBehindTheSixByteInstruction) {
  // Regression: the length was the dump's characters halved (7 here), which skipped the byte
  // right behind the instruction.
  Stretch stretch(0x20);
  stretch.Patch(0, 8);
  ScriptedHost host;
  host.Script(kStart, "64:A1 00000000", "MOV EAX,DWORD PTR FS:[0]");
  EXPECT_EQ(stretch.Run(host), 6u + 1u + 1u);
  EXPECT_EQ(host.disassembled, (Addresses{kStart, kStart + 6, kStart + 7}));
}

TEST(HookWalk, EmptyDumpCountsNothingAndGoesOnWithTheNextByte) {
  Stretch stretch(0x20);
  stretch.Patch(3, 5);
  ScriptedHost host;
  host.Script(kStart + 3, "", "???");
  host.Script(kStart + 4, "9", "???"); // one character: no byte either
  EXPECT_EQ(stretch.Run(host), 0u);
  EXPECT_EQ(host.disassembled, (Addresses{kStart + 3, kStart + 4}));
  EXPECT_EQ(host.lines.back(), "Complete: 0 byte diff");
}

TEST(HookWalk, StopsAtTheFirstDifferenceAfterMoreThanFifty) {
  Stretch stretch(100);
  stretch.Patch(0, 100);
  ScriptedHost host; // every instruction a one-byte "90"
  EXPECT_EQ(stretch.Run(host), 51u);
  ASSERT_EQ(host.lines.size(), 51u + 2u);
  for (uint32_t i = 0; i < 51; ++i)
    EXPECT_EQ(host.lines[i].rfind("Diff - [0x", 0), 0u) << host.lines[i];
  EXPECT_EQ(host.lines[50].rfind("Diff - [0x401032]", 0), 0u); // reported at total 50
  EXPECT_EQ(host.lines[51], "too many diff !! compare stop.");
  EXPECT_EQ(host.lines[52], "Complete: 51 byte diff");
  EXPECT_EQ(host.disassembled.size(), 51u);
}

TEST(HookWalk, FiftyOneCountedWithoutAFurtherDifferenceEndsWithoutTheStopLine) {
  Stretch stretch(100);
  stretch.Patch(0, 51);
  ScriptedHost host;
  EXPECT_EQ(stretch.Run(host), 51u);
  ASSERT_EQ(host.lines.size(), 52u);
  EXPECT_EQ(host.lines.back(), "Complete: 51 byte diff");
}

TEST(HookWalk, DifferenceAtTheLastByteIsDisassembledAndEndsTheWalk) {
  Stretch stretch(16);
  stretch.memory[15] = 0xE8;
  ScriptedHost host;
  host.Script(kStart + 15, "E8 1A2B0000", "CALL 00403B3E");
  EXPECT_EQ(stretch.Run(host), 5u);
  EXPECT_EQ(host.disassembled, Addresses{kStart + 15});
  EXPECT_EQ(host.lines.size(), 2u);
  EXPECT_EQ(host.lines.back(), "Complete: 5 byte diff");
}

TEST(HookWalk, BytesNotBackedByTheFileAreNotCompared) {
  Stretch stretch(0x20);
  stretch.plan.fileLength = 0x10;
  stretch.memory[0x0F] = 0xCC; // compared
  stretch.memory[0x10] = 0xCC; // beyond the raw data: neither compared nor reported
  ScriptedHost host;
  EXPECT_EQ(stretch.Run(host), 1u);
  EXPECT_EQ(host.disassembled, Addresses{kStart + 0x0F});
}

TEST(HookWalk, ViewsShorterThanThePlanAreNotReadBeyond) {
  Stretch stretch(0x20);
  stretch.Patch(0, 0x20);
  stretch.memory.resize(4);
  stretch.file.resize(kFileOffset + 2);
  ScriptedHost host;
  EXPECT_EQ(stretch.Run(host), 2u);
  EXPECT_EQ(host.disassembled, (Addresses{kStart, kStart + 1}));
}

TEST(HookWalk, StopRequestEndsQuietly) {
  Stretch stretch(0x20);
  stretch.memory[2] = 0xCC;
  stretch.memory[9] = 0xCC;
  ScriptedHost host;
  host.stopAfterChecks = 1; // the second difference sees the request
  EXPECT_EQ(stretch.Run(host), 1u);
  EXPECT_EQ(host.lines.size(), 1u);
  EXPECT_EQ(host.lines[0].rfind("Diff - [0x401002]", 0), 0u);
}

TEST(HookWalk, UnterminatedHostTextsAreCutAtTheirField) {
  Stretch stretch(0x20);
  stretch.memory[0] = 0xCC;
  ScriptedHost host;
  host.Script(kStart, std::string(256, '9'), std::string(300, 'R'), std::string(256, 'C'));
  EXPECT_EQ(stretch.Run(host), 127u); // 255 digits once the field is terminated
  EXPECT_EQ(host.lines[0], "Diff - [0x401000] Mem: CC : [0x400] File: 10 - " +
                               std::string(255, 'R') + "   " + std::string(255, 'C'));
}

// A module of two stretches: the stop rule counts across both, the closing line comes once.
TEST(HookWalk, StopRuleCountsAcrossTheModulesStretches) {
  Stretch first(40);
  first.Patch(0, 40);
  Stretch second(40);
  second.plan.memoryStart = kStart + 0x1000;
  second.Patch(0, 40);
  ScriptedHost host;
  HookTally tally;
  EXPECT_TRUE(RunHookWalkPart(first.plan, View(first.file), View(first.memory), host, &tally));
  EXPECT_EQ(tally.total, 40u);
  EXPECT_FALSE(tally.stopped);
  EXPECT_TRUE(RunHookWalkPart(second.plan, View(second.file), View(second.memory), host, &tally));
  EXPECT_EQ(tally.total, 51u); // 40 + 11, then the 12th difference of the second stops it
  EXPECT_TRUE(tally.stopped);
  ASSERT_EQ(host.lines.size(), 52u);
  EXPECT_EQ(host.lines[50].rfind("Diff - [0x40200A]", 0), 0u);
  EXPECT_EQ(host.lines[51], "too many diff !! compare stop.");

  // Stopped: a third stretch is not looked at.
  EXPECT_TRUE(RunHookWalkPart(second.plan, View(second.file), View(second.memory), host, &tally));
  EXPECT_EQ(host.lines.size(), 52u);
  LogHookWalkTotal(tally, host);
  EXPECT_EQ(host.lines.back(), "Complete: 51 byte diff");
}

TEST(HookWalk, StopRequestInALaterStretchEndsTheModuleQuietly) {
  Stretch stretch(0x20);
  stretch.memory[2] = 0xCC;
  ScriptedHost host;
  host.stopAfterChecks = 1;
  HookTally tally;
  EXPECT_TRUE(RunHookWalkPart(stretch.plan, View(stretch.file), View(stretch.memory), host, &tally));
  EXPECT_FALSE(RunHookWalkPart(stretch.plan, View(stretch.file), View(stretch.memory), host, &tally));
  EXPECT_EQ(tally.total, 1u);
  EXPECT_EQ(host.lines.size(), 1u);
}

TEST(HookWalk, ReportHearsEachDiffPlaceRightBeforeTheClosingLine) {
  Stretch stretch(0x20);
  stretch.Patch(2, 9);
  stretch.memory[0x10] = 0xCC;
  ScriptedHost host;
  host.Script(kStart + 2, "E9 FB0F0000", "JMP 00402005");
  host.Script(kStart + 7, "", "???");
  RecordingReport report;
  EXPECT_EQ(stretch.Run(host, &report), 5u + 0u + 1u + 1u);
  EXPECT_EQ(report.calls, 1);
  EXPECT_EQ(report.places, (Places{{2, 5}, {7, 0}, {8, 1}, {0x10, 1}}));
  ASSERT_EQ(host.lines.size(), 5u);
  EXPECT_EQ(report.linesBefore, 4u); // the four Diff lines; the closing line follows
  EXPECT_EQ(host.lines.back(), "Complete: 7 byte diff");
}

TEST(HookWalk, ReportComesBehindTheStopLineAndHearsAtMostItsCapacity) {
  Stretch stretch(100);
  stretch.Patch(0, 100);
  ScriptedHost host;
  host.fallback = {"", "???", "", {}}; // counts nothing: the walk never stops
  RecordingReport report;
  EXPECT_EQ(stretch.Run(host, &report), 0u);
  EXPECT_EQ(host.lines.size(), 101u);
  ASSERT_EQ(report.places.size(), kMaxDiffPlaces);
  EXPECT_EQ(report.places.back(), std::make_pair(kMaxDiffPlaces - 1, 0u));

  ScriptedHost stopping;
  RecordingReport afterStop;
  EXPECT_EQ(stretch.Run(stopping, &afterStop), 51u);
  EXPECT_EQ(afterStop.places.size(), 51u);
  EXPECT_EQ(afterStop.linesBefore, 52u); // 51 Diff lines and the stop line
}

TEST(HookWalk, StopRequestTellsTheReportNothing) {
  Stretch stretch(0x20);
  stretch.memory[2] = 0xCC;
  stretch.memory[9] = 0xCC;
  ScriptedHost host;
  host.stopAfterChecks = 1;
  RecordingReport report;
  stretch.Run(host, &report);
  EXPECT_EQ(report.calls, 0);
}

// Each stretch of a module tells the report its own places, behind its own Diff lines; once the
// module is stopped, a stretch tells nothing.
TEST(HookWalk, EachStretchTellsTheReportItsOwnPlaces) {
  Stretch first(0x20);
  first.memory[3] = 0xCC;
  Stretch second(60);
  second.plan.memoryStart = kStart + 0x1000;
  second.Patch(0, 60);
  ScriptedHost host;
  HookTally tally;
  RecordingReport report;
  EXPECT_TRUE(RunHookWalkPart(first.plan, View(first.file), View(first.memory), host, &tally, &report));
  EXPECT_EQ(report.places, (Places{{3, 1}}));
  EXPECT_EQ(report.linesBefore, 1u);
  report.places.clear();
  EXPECT_TRUE(RunHookWalkPart(second.plan, View(second.file), View(second.memory), host, &tally, &report));
  EXPECT_EQ(report.calls, 2);
  EXPECT_EQ(report.places.size(), 50u); // 1 + 50 counted, then the stop
  EXPECT_EQ(report.linesBefore, 52u);   // 51 Diff lines and the stop line
  EXPECT_TRUE(RunHookWalkPart(second.plan, View(second.file), View(second.memory), host, &tally, &report));
  EXPECT_EQ(report.calls, 2);
}

} // namespace
