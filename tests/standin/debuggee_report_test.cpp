// The debuggee's report as the stand-in reads it: every kind of line into its field, in order;
// anything else is refused.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/standin/process/debuggee_process.h"

namespace {

using standin::ParseDebuggeeReport;

TEST(DebuggeeReport, EveryKindOfLineLandsInItsField) {
  const standin::DebuggeeReport report = ParseDebuggeeReport(
      "start 00400000 Z:\\a b\\test_debuggee.exe\n"
      "start 7B600000 C:\\windows\\system32\\KERNEL32.dll\n"
      "module 63080000 Z:\\a b\\zlib1.dll\r\n"
      "alloc 00DB0000 00001000\n"
      "patch 63082350 E96BFAFFFF8D 680000DB00C3\n"
      "hook 63082350 00DB0000\n"
      "pointer 0042C008 004015B0\n"
      "noaccess 63086000\n"
      "iat 00442270 7B60CA44 004015B0 KERNEL32.dll!IsDebuggerPresent\n"
      "eat 630A4044 00002350 9DD30000 00DB0000\n"
      "loaded 6E840000 Z:\\a b\\twosect.dll\n"
      "patch 6E843000 8B 00\n"
      "slots 57000000 00010000 004015B0\n"
      "listed 63080000 63081000 7FFF0000 Z:\\a b\\renamed.dll\n"
      "file rebuilt C:\\Temp\\x y\\zlib1copy.dll\n"
      "loop Z:\\a b\\twosect.dll\n"
      "implant erased 00DD1000 00001000 00DD0000 00DD1000 00000007 00DD1020 Z:\\a b\\handmap.dll\n"
      "implant thread 00DE0000 00001000 00DE0000 00000000 00000000 00DE0000 -\n"
      "ready\n"
      "module 1 ignored after ready\n");

  EXPECT_EQ(report.moduleBase, 0x63080000u);
  EXPECT_EQ(report.modulePath, "Z:\\a b\\zlib1.dll");
  ASSERT_EQ(report.patches.size(), 2u);
  EXPECT_EQ(report.patches[0].address, 0x63082350u);
  EXPECT_EQ(report.patches[0].before, (std::vector<uint8_t>{0xE9, 0x6B, 0xFA, 0xFF, 0xFF, 0x8D}));
  EXPECT_EQ(report.patches[0].after, (std::vector<uint8_t>{0x68, 0x00, 0x00, 0xDB, 0x00, 0xC3}));
  EXPECT_EQ(report.patches[1].address, 0x6E843000u);
  ASSERT_EQ(report.hooks.size(), 1u);
  EXPECT_EQ(report.hooks[0].address, 0x63082350u);
  EXPECT_EQ(report.hooks[0].destination, 0x00DB0000u);
  ASSERT_EQ(report.allocations.size(), 1u);
  EXPECT_EQ(report.allocations[0].address, 0x00DB0000u);
  EXPECT_EQ(report.allocations[0].size, 0x1000u);
  ASSERT_EQ(report.pointers.size(), 1u);
  EXPECT_EQ(report.pointers[0].address, 0x0042C008u);
  EXPECT_EQ(report.pointers[0].value, 0x004015B0u);
  EXPECT_EQ(report.noAccessPages, std::vector<uintptr_t>{0x63086000u});
  ASSERT_EQ(report.importSlots.size(), 1u);
  EXPECT_EQ(report.importSlots[0].slot, 0x00442270u);
  EXPECT_EQ(report.importSlots[0].before, 0x7B60CA44u);
  EXPECT_EQ(report.importSlots[0].after, 0x004015B0u);
  EXPECT_EQ(report.importSlots[0].import, "KERNEL32.dll!IsDebuggerPresent");
  ASSERT_EQ(report.exportEntries.size(), 1u);
  EXPECT_EQ(report.exportEntries[0].entry, 0x630A4044u);
  EXPECT_EQ(report.exportEntries[0].before, 0x2350u);
  EXPECT_EQ(report.exportEntries[0].after, 0x9DD30000u);
  EXPECT_EQ(report.exportEntries[0].destination, 0x00DB0000u);
  ASSERT_EQ(report.otherModules.size(), 1u);
  EXPECT_EQ(report.otherModules[0].base, 0x6E840000u);
  EXPECT_EQ(report.otherModules[0].path, "Z:\\a b\\twosect.dll");
  ASSERT_EQ(report.startModules.size(), 2u);
  EXPECT_EQ(report.startModules[0].base, 0x400000u);
  EXPECT_EQ(report.startModules[0].path, "Z:\\a b\\test_debuggee.exe");
  EXPECT_EQ(report.startModules[1].base, 0x7B600000u);
  EXPECT_EQ(report.startModules[1].path, "C:\\windows\\system32\\KERNEL32.dll");
  ASSERT_EQ(report.redirectedSlots.size(), 1u);
  EXPECT_EQ(report.redirectedSlots[0].moduleBase, 0x57000000u);
  EXPECT_EQ(report.redirectedSlots[0].count, 0x10000u);
  EXPECT_EQ(report.redirectedSlots[0].value, 0x004015B0u);
  ASSERT_EQ(report.listedEntries.size(), 1u);
  EXPECT_EQ(report.listedEntries[0].image, 0x63080000u);
  EXPECT_EQ(report.listedEntries[0].base, 0x63081000u);
  EXPECT_EQ(report.listedEntries[0].size, 0x7FFF0000u);
  EXPECT_EQ(report.listedEntries[0].path, "Z:\\a b\\renamed.dll");
  ASSERT_EQ(report.swappedFiles.size(), 1u);
  EXPECT_EQ(report.swappedFiles[0].kind, "rebuilt");
  EXPECT_EQ(report.swappedFiles[0].path, "C:\\Temp\\x y\\zlib1copy.dll");
  EXPECT_EQ(report.loadLoops, std::vector<std::string>{"Z:\\a b\\twosect.dll"});
  ASSERT_EQ(report.implants.size(), 2u);
  const standin::DebuggeeReport::Implant& erased = report.implants[0];
  EXPECT_EQ(erased.kind, "erased");
  EXPECT_EQ(erased.base, 0x00DD1000u);
  EXPECT_EQ(erased.size, 0x1000u);
  EXPECT_EQ(erased.image, 0x00DD0000u);
  EXPECT_EQ(erased.entry, 0x00DD1000u);
  EXPECT_EQ(erased.sections, 7u);
  EXPECT_EQ(erased.target, 0x00DD1020u);
  EXPECT_EQ(erased.path, "Z:\\a b\\handmap.dll");
  EXPECT_EQ(report.implants[1].kind, "thread");
  EXPECT_EQ(report.implants[1].path, "-");
}

#ifdef _WIN64
// A 64-bit debuggee writes its addresses in all their digits, above 4 GB; sizes and RVAs stay 32-bit.
TEST(DebuggeeReport, AddressesAreTakenInAllTheirDigits) {
  const standin::DebuggeeReport report = ParseDebuggeeReport(
      "module 0000000241B90000 Z:\\zlib1.dll\n"
      "patch 0000000241B926E0 E96BFAFFFF E900000000\n"
      "hook 0000000241B926E0 FFFFFFFFFFFFFFF0\n"
      "alloc 0000000241B70000 00001000\n"
      "iat 0000000240042270 00006FFFFFA81234 0000000240001000 KERNEL32.dll!Sleep\n"
      "eat 0000000241BB4044 00002350 FFFDC000 0000000241B70000\n"
      "ready\n");
  EXPECT_EQ(report.moduleBase, 0x241B90000ull);
  ASSERT_EQ(report.patches.size(), 1u);
  EXPECT_EQ(report.patches[0].address, 0x241B926E0ull);
  ASSERT_EQ(report.hooks.size(), 1u);
  EXPECT_EQ(report.hooks[0].destination, 0xFFFFFFFFFFFFFFF0ull);
  ASSERT_EQ(report.allocations.size(), 1u);
  EXPECT_EQ(report.allocations[0].address, 0x241B70000ull);
  ASSERT_EQ(report.importSlots.size(), 1u);
  EXPECT_EQ(report.importSlots[0].before, 0x6FFFFFA81234ull);
  EXPECT_EQ(report.importSlots[0].after, 0x240001000ull);
  ASSERT_EQ(report.exportEntries.size(), 1u);
  EXPECT_EQ(report.exportEntries[0].entry, 0x241BB4044ull);
  EXPECT_EQ(report.exportEntries[0].after, 0xFFFDC000u);
  EXPECT_EQ(report.exportEntries[0].destination, 0x241B70000ull);
}
#endif

// What does not fit its field is refused: an address wider than the debuggee's, a size, count or
// RVA past 32 bits.
TEST(DebuggeeReport, ValuesTooWideForTheirFieldAreRefused) {
#ifdef _WIN64
  const char* tooWide = "pointer 10000000000000000 1";
#else
  const char* tooWide = "pointer 100000000 1";
#endif
  for (const char* line : {tooWide, "hook 1 -1", "alloc 00DB0000 100000000",
                           "eat 1 100000000 2 3", "slots 57000000 100000000 1", "listed 1 2 100000000 a.dll",
                           "implant thread 1 100000000 1 0 0 1 -"}) {
    SCOPED_TRACE(line);
    EXPECT_ANY_THROW(ParseDebuggeeReport(std::string(line) + "\nready\n"));
  }
}

TEST(DebuggeeReport, MalformedOrUnknownLinesAreRefused) {
  for (const char* line :
       {"hook 63082350", "alloc 00DBXX00 00001000", "patch 63082350 E96 E9", "eat 1 2 3",
        "iat 1 2 3", "noaccess", "error: cannot load zlib1.dll", "zlib1 63080000", "start", "slots 57000000 10000",
        "listed 63080000 63081000", "file", "implant thread 00DE0000 1000"}) {
    SCOPED_TRACE(line);
    EXPECT_ANY_THROW(ParseDebuggeeReport(std::string(line) + "\nready\n"));
  }
  EXPECT_NO_THROW(ParseDebuggeeReport("alloc DB0000 1000\nready\n"));   // leading zeros are not needed
  EXPECT_ANY_THROW(ParseDebuggeeReport("module 63080000 zlib1.dll\n")); // no "ready"
}

} // namespace
