#include "core/walks/xor_walk.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/dump_text.h"
#include "tests/native/scripted/scripted_host.h"
#include "tests/support/recording_sink.h"

namespace {

using Lines = std::vector<std::string>;
using Addresses = std::vector<uint64_t>;
using Positions = std::vector<uint32_t>;

constexpr uint32_t kStart = 0x401000;

// Instructions laid one after another into the memory copy, each scripted for the disassembler at
// its address.
struct Program {
  std::vector<uint8_t> memory;
  ScriptedHost host;
  RecordingSink sink;

  Program& Add(const std::string& dump, const std::string& result, std::vector<uint8_t> bytes) {
    host.Script(kStart + static_cast<uint32_t>(memory.size()), dump, result, "", bytes);
    memory.insert(memory.end(), bytes.begin(), bytes.end());
    return *this;
  }

  void Run() {
    ScanPlan plan;
    plan.memoryStart = kStart;
    plan.length = static_cast<uint32_t>(memory.size());
    plan.fileLength = plan.length;
    RunXorWalk(plan, ByteView{memory.data(), plan.length}, host, sink);
  }
};

TEST(XorWalk, ZeroingEncodingIsSkippedOtherSelfXorIsLogged) {
  Program program;
  program
      .Add("31C0", "XOR EAX,EAX", {0x31, 0xC0})  // listed: not logged
      .Add("33C0", "XOR EAX,EAX", {0x33, 0xC0})  // opcode 33: not selected
      .Add("31C9", "XOR ECX,ECX", {0x31, 0xC9}); // not listed: logged
  program.Run();
  EXPECT_EQ(program.sink.lines, Lines{"Xor - [0x401004] XOR ECX,ECX   "});
  EXPECT_EQ(program.host.disassembled, (Addresses{kStart, kStart + 2, kStart + 4}));
}

TEST(XorWalk, AccumulatorWithImmediateIsAlwaysLogged) {
  Program program;
  program.Add("34 05", "XOR AL,5", {0x34, 0x05}).Add("35 78563412", "XOR EAX,12345678", {0x35, 0x78, 0x56, 0x34, 0x12});
  program.host.script[kStart].comment = "ASCII \"5\"";
  program.Run();
  EXPECT_EQ(program.sink.lines,
            (Lines{"Xor - [0x401000] XOR AL,5   ASCII \"5\"", "Xor - [0x401002] XOR EAX,12345678   "}));
  EXPECT_EQ(program.host.disassembled, (Addresses{kStart, kStart + 2}));
}

TEST(XorWalk, PrefixedAndGroupXorsAreNotSelected) {
  Program program;
  program.Add("66:35 3412", "XOR AX,1234", {0x66, 0x35, 0x34, 0x12})
      .Add("36:31C9", "XOR DWORD PTR SS:[ECX],ECX", {0x36, 0x31, 0x09})
      .Add("80F0 05", "XOR AL,5", {0x80, 0xF0, 0x05})
      .Add("81F0 78563412", "XOR EAX,12345678", {0x81, 0xF0, 0x78, 0x56, 0x34, 0x12})
      .Add("83F0 05", "XOR EAX,5", {0x83, 0xF0, 0x05});
  program.Run();
  EXPECT_TRUE(program.sink.lines.empty());
  EXPECT_EQ(program.host.disassembled, (Addresses{kStart, kStart + 4, kStart + 7, kStart + 10, kStart + 16}));
}

TEST(XorWalk, NoneOfTheElevenListedEncodingsIsLogged) {
  const uint8_t listed[][2] = {{0x30, 0xE4}, {0x30, 0xED}, {0x30, 0xFF}, {0x31, 0xC0}, {0x31, 0xD2}, {0x31, 0xDB},
                               {0x32, 0xC0}, {0x32, 0xC9}, {0x32, 0xD2}, {0x32, 0xDB}, {0x32, 0xF6}};
  Program program;
  for (const auto& pair : listed) {
    char dump[8];
    std::snprintf(dump, sizeof dump, "%02X%02X", pair[0], pair[1]);
    program.Add(dump, "XOR", {pair[0], pair[1]});
  }
  program.Run();
  EXPECT_TRUE(program.sink.lines.empty());
  EXPECT_EQ(program.host.disassembled.size(), 11u);
}

TEST(XorWalk, WhitelistReadsTheMemoryCopyNotTheDumpText) {
  Program program;
  program.Add("31C0", "XOR ECX,ECX", {0x31, 0xC9});
  program.Run();
  EXPECT_EQ(program.sink.lines, Lines{"Xor - [0x401000] XOR ECX,ECX   "});
}

TEST(XorWalk, AtTheCopysLastByteTheSecondByteComesFromTheHostRead) {
  Program cleared;
  cleared.memory = {0x31};
  cleared.host.Script(kStart, "31C0", "XOR EAX,EAX", "", {0x31, 0xC0});
  cleared.Run();
  EXPECT_TRUE(cleared.sink.lines.empty());

  Program reported;
  reported.memory = {0x31};
  reported.host.Script(kStart, "31C9", "XOR ECX,ECX", "", {0x31, 0xC9});
  reported.Run();
  EXPECT_EQ(reported.sink.lines, Lines{"Xor - [0x401000] XOR ECX,ECX   "});
}

TEST(XorWalk, LastInstructionMayReachBeyondTheStretch) {
  Program program;
  program.Add("90", "NOP", {0x90});
  program.memory.push_back(0x35); // only the opcode lies in the stretch
  program.host.Script(kStart + 1, "35 78563412", "XOR EAX,12345678", "", {0x35, 0x78, 0x56, 0x34, 0x12});
  program.Run();
  EXPECT_EQ(program.sink.lines, Lines{"Xor - [0x401001] XOR EAX,12345678   "});
  EXPECT_EQ(program.host.disassembled, (Addresses{kStart, kStart + 1}));
  EXPECT_EQ(program.host.ranges, Positions{2});
  EXPECT_EQ(program.host.positions.back(), 2u);
}

TEST(XorWalk, EmptyStretchSetsRangeAndFinalPositionOnly) {
  Program program;
  program.Run();
  EXPECT_EQ(program.host.ranges, Positions{0});
  EXPECT_EQ(program.host.positions, Positions{0});
  EXPECT_TRUE(program.sink.lines.empty());
  EXPECT_TRUE(program.host.disassembled.empty());
}

TEST(XorWalk, FollowsInstructionLengthsWithoutResynchronising) {
  Program program;
  program.Add("8BFF", "MOV EDI,EDI", {0x8B, 0xFF})
      .Add("E8 1A2B0000", "CALL", {0xE8, 0x1A, 0x2B, 0x00, 0x00})
      .Add("", "???", {0xFF}) // no digits: one byte
      .Add("64:A1 00000000", "MOV EAX,FS:[0]", {0x64, 0xA1, 0, 0, 0, 0})
      .Add("C3", "RETN", {0xC3});
  program.Run();
  EXPECT_EQ(program.host.disassembled, (Addresses{kStart, kStart + 2, kStart + 7, kStart + 8, kStart + 14}));
  // Small range: every instruction's last byte is posted, then the end.
  EXPECT_EQ(program.host.positions, (Positions{1, 6, 7, 13, 14, 15}));
}

TEST(XorWalk, ProgressIsPostedAHundredthOfTheRangeApart) {
  Program program;
  program.memory.assign(5000, 0x90); // 5000 one-byte instructions
  program.Run();
  const Positions& posted = program.host.positions;
  ASSERT_EQ(posted.size(), 99u + 1u); // 50, 100, ..., 4950, then 5000
  EXPECT_EQ(posted.front(), 50u);
  for (size_t i = 1; i + 1 < posted.size(); ++i) EXPECT_EQ(posted[i] - posted[i - 1], 50u);
  EXPECT_EQ(posted[posted.size() - 2], 4950u);
  EXPECT_EQ(posted.back(), 5000u);
  EXPECT_EQ(program.host.ranges, Positions{5000});
}

TEST(XorWalk, StopRequestEndsWithoutTheFinalPosition) {
  Program program;
  program.memory.assign(10, 0x90);
  program.host.stopAfterChecks = 3;
  program.Run();
  EXPECT_EQ(program.host.disassembled.size(), 3u);
  EXPECT_EQ(program.host.positions, (Positions{1, 2}));
}

} // namespace
