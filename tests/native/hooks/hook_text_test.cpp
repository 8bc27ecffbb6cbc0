/*
 * Checks, character for character, the log texts that describe hooks, changed zero bytes, memory
 * protections, memory outside every module and the closing summary. Each test fills a finding,
 * region or set of counts by hand, has it formatted into a local buffer of a given size and
 * compares the result, so no debuggee or scripted host takes part. Wording, digit padding, plurals
 * and the order of the parts are all pinned, and a change to any of them fails here. The buffer
 * tests add the limits: a short buffer cuts the text, and a size of zero writes nothing.
 */
#include "core/hooks/hook_text.h"
#include "core/memory/memory_region.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// A Hook finding as the report makes it.
HookFinding Hook(uint32_t address, const char* function, uint32_t changed, const char* kind, bool hasDestination,
                 uint32_t destination, const char* owner) {
  HookFinding hook;
  hook.address = address;
  hook.function = function;
  hook.changed = changed;
  hook.kind = kind;
  hook.hasDestination = hasDestination;
  hook.destination = destination;
  hook.owner = owner;
  return hook;
}

TEST(HookText, HookLines) {
  char line[256];
  // With hasDestination true the line goes on with the arrow, the destination and its owner; with
  // false it ends after the kind, and the 0 and "" passed for them leave no trace. The count
  // decides between "5 bytes" and "1 byte".
  FormatHookLine(line, sizeof line,
                 Hook(0x63082350, "zlib1.dll!crc32", 5, "JMP", true, 0x004015B0, "test_debuggee.exe+0x15B0"));
  EXPECT_STREQ(line, "Hook - [0x63082350] zlib1.dll!crc32 (5 bytes) JMP -> [0x004015B0] test_debuggee.exe+0x15B0");
  FormatHookLine(line, sizeof line, Hook(0x77F81000, "ntdll.dll!DbgBreakPoint", 1, "RETN", false, 0, ""));
  EXPECT_STREQ(line, "Hook - [0x77F81000] ntdll.dll!DbgBreakPoint (1 byte) RETN");
  FormatHookLine(
      line, sizeof line,
      Hook(0x7C80AE30, "kernel32.dll!Sleep", 6, "PUSH/RETN", true, 0x00A30000, "outside every module (private, RWX)"));
  EXPECT_STREQ(line,
               "Hook - [0x7C80AE30] kernel32.dll!Sleep (6 bytes) PUSH/RETN -> [0x00A30000] outside every "
               "module (private, RWX)");
}

TEST(HookText, OutsideTextsAreArgumentsNotFormats) {
  char line[256];
  // Used as a format, %s and %n would read arguments that were not passed, and %n would even write
  // through one. They have to come out literally, from the function name and from the owner alike.
  FormatHookLine(line, sizeof line, Hook(0x1000, "m.dll!%s%n", 2, "patch", true, 0x2000, "%x%n"));
  EXPECT_STREQ(line, "Hook - [0x00001000] m.dll!%s%n (2 bytes) patch -> [0x00002000] %x%n");
}

TEST(HookText, CutToTheBufferAndTerminated) {
  char line[16];
  // Filling the buffer first means a missing terminator shows up as trailing # characters. The
  // expected text is 15 characters, which with its zero takes up all 16 bytes.
  std::memset(line, '#', sizeof line);
  FormatHookLine(line, sizeof line, Hook(0x63082350, "zlib1.dll!crc32", 5, "JMP", false, 0, ""));
  EXPECT_STREQ(line, "Hook - [0x63082");
  // A size of 0 leaves no room even for a terminator, so the mark in the first byte must survive
  // all four calls.
  line[0] = '#';
  FormatSummaryLine(line, 0, HookSearchCounts{});
  FormatZeroLine(line, 0, 0, 1);
  FormatOutsideOwner(line, 0, MemoryRegion{});
  FormatProtection(line, 0, 0x40);
  EXPECT_EQ(line[0], '#');
}

// A function's and an owner's name as long as the hook report's buffers hold fit the line whole.
TEST(HookText, LongestHookLineFits) {
  const std::string name(599, 'n');
  char line[kHookLineSize];
  FormatHookLine(line, sizeof line,
                 Hook(0xFFFFFFFF, name.c_str(), 0xFFFFFFFF, "MOV/CALL reg", true, 0xFFFFFFFF, name.c_str()));
  // A line cut to the buffer would make strlen + 1 equal to kHookLineSize, so strictly less proves
  // that nothing was lost. The largest count adds ten digits, 4294967295.
  EXPECT_LT(std::strlen(line) + 1, kHookLineSize);
  EXPECT_EQ(std::string(line).substr(std::strlen(line) - 3), "nnn");
}

TEST(HookText, Protections) {
  struct Case {
    uint32_t protect;
    const char* text;
  };
  // The low byte must be exactly one known protection; 0x100 adds "guard" and 0x200 "nocache", so
  // 0x320 is 0x20 with both. No protection (0x00), two at once (0x03) or a further bit (0x440)
  // gives the whole value in hex instead of a partly right name.
  const Case cases[] = {
      {0x01, "none"},
      {0x02, "R"},
      {0x04, "RW"},
      {0x08, "RWC"},
      {0x10, "X"},
      {0x20, "RX"},
      {0x40, "RWX"},
      {0x80, "RWXC"},
      {0x104, "RW guard"},
      {0x240, "RWX nocache"},
      {0x320, "RX guard nocache"},
      {0x00, "0x0"},
      {0x03, "0x3"},
      {0x440, "0x440"},
  };
  for (const Case& c : cases) {
    char text[32];
    FormatProtection(text, sizeof text, c.protect);
    EXPECT_STREQ(text, c.text) << std::hex << c.protect;
  }
}

TEST(HookText, OutsideEveryModule) {
  struct Case {
    MemoryRegion region;
    const char* text;
  };
  // The state decides how much is told: committed memory gives type and protection, reserved
  // memory its type only, free memory neither, even with a protection of 0x01 set. A false first
  // member overrules everything behind it. A type without a name is given in hex.
  const Case cases[] = {
      {{true, kMemCommit, kMemPrivate, 0x40}, "outside every module (private, RWX)"},
      {{true, kMemCommit, kMemMapped, 0x02}, "outside every module (mapped, R)"},
      {{true, kMemCommit, kMemImage, 0x20}, "outside every module (image, RX)"},
      {{true, kMemCommit, 0x8, 0x104}, "outside every module (type 0x8, RW guard)"},
      {{true, kMemReserve, kMemPrivate, 0}, "outside every module (private, reserved)"},
      {{true, kMemFree, 0, 0x01}, "outside every module (free)"},
      {{false, kMemCommit, kMemPrivate, 0x40}, "outside every module (unknown)"},
  };
  for (const Case& c : cases) {
    char text[64];
    FormatOutsideOwner(text, sizeof text, c.region);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(HookText, ZeroAndSummaryLines) {
  char line[128];
  FormatZeroLine(line, sizeof line, 0x00401234, 3);
  EXPECT_STREQ(line, "Zero - [0x00401234] 3 changed bytes where one side is 0, first here");
  FormatZeroLine(line, sizeof line, 0x63081000, 1);
  EXPECT_STREQ(line, "Zero - [0x63081000] 1 changed byte where one side is 0, first here");
  // The counts are filled by position: modules, changed modules, hooks, those outside, then memory
  // regions and skipped modules. Reordering the members of HookSearchCounts would still compile
  // but swap the numbers.
  FormatSummaryLine(line, sizeof line, {42, 1, 3, 1});
  EXPECT_STREQ(line, "Summary - 42 modules compared, 1 with changes, 3 hooks, 1 outside every module");
  FormatSummaryLine(line, sizeof line, {1, 1, 1, 0});
  EXPECT_STREQ(line, "Summary - 1 module compared, 1 with changes, 1 hook, 0 outside every module");
  FormatSummaryLine(line, sizeof line, {0, 0, 0, 0});
  EXPECT_STREQ(line, "Summary - 0 modules compared, 0 with changes, 0 hooks, 0 outside every module");
}

// The walk of the memory adds its places at the end of the line, only when it found any.
TEST(HookText, SummaryLineWithMemory) {
  char line[160];
  FormatSummaryLine(line, sizeof line, {42, 1, 3, 1, 2});
  EXPECT_STREQ(line,
               "Summary - 42 modules compared, 1 with changes, 3 hooks, 1 outside every module, 2 memory "
               "regions outside every module");
  FormatSummaryLine(line, sizeof line, {7, 0, 0, 0, 1});
  EXPECT_STREQ(line,
               "Summary - 7 modules compared, 0 with changes, 0 hooks, 0 outside every module, 1 memory "
               "region outside every module");
}

// Modules skipped as not what they claim come last, only when there are any.
TEST(HookText, SummaryLineWithSkippedModules) {
  char line[192];
  // The fifth count is an explicit 0 to reach the sixth; the memory part stays away although a
  // later part is written.
  FormatSummaryLine(line, sizeof line, {7, 1, 0, 0, 0, 1});
  EXPECT_STREQ(line, "Summary - 7 modules compared, 1 with changes, 0 hooks, 0 outside every module, 1 skipped");
  FormatSummaryLine(line, sizeof line, {7, 0, 0, 0, 2, 3});
  EXPECT_STREQ(line,
               "Summary - 7 modules compared, 0 with changes, 0 hooks, 0 outside every module, 2 memory "
               "regions outside every module, 3 skipped");
}

} // namespace
