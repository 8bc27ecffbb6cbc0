#include "core/hooks/hook_report.h"

#include "core/walks/compare_outcome.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/memory/memory_region.h"
#include "tests/native/scripted/scripted_host.h"
#include "tests/native/scripted/scripted_memory.h"
#include "tests/support/export_builder.h"
#include "tests/support/recording_sink.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

constexpr uint32_t kBase = 0x63080000;
constexpr uint32_t kCodeRva = 0x1000;
constexpr uint32_t kCodeOffset = 0x400;
constexpr uint32_t kCodeSize = 0x800;

// test_debuggee.exe at 0x400000 is the only other module; everything else is private RWX memory.
class TestNamer : public DestinationNamer {
public:
  DestinationPlace Describe(uint64_t address, char* out, size_t capacity) override {
    if (address >= 0x400000 && address < 0x410000) {
      std::snprintf(out, capacity, "test_debuggee.exe+0x%X", static_cast<unsigned>(address - 0x400000));
      return DestinationPlace::InModule;
    }
    FormatOutsideOwner(out, capacity, {true, kMemCommit, kMemPrivate, 0x40});
    return DestinationPlace::Outside;
  }
};

// zlib1.dll loaded at kBase: its code section (RVA 0x1000, 0x800 bytes) holds no 0 byte and none
// of the opcodes the cases write; exports adler32, crc32, inflate, #4 (no name), compress and
// uncompress.
class HookReportTest : public ::testing::Test {
protected:
  void SetUp() override {
    ExportSpec spec;
    spec.functions = {{0x1100, ""}, {0x1350, ""}, {0x1400, ""}, {0x1600, ""}, {0x1500, ""}, {0x1680, ""}};
    spec.names = {{"adler32", 0}, {"compress", 4}, {"crc32", 1}, {"inflate", 2}, {"uncompress", 5}};
    ExportLayout layout;
    file_ = ExportImage(spec, &layout);
    for (uint32_t i = 0; i < kCodeSize; ++i) file_[kCodeOffset + i] = static_cast<uint8_t>(0x41 + i % 0x40);
    const ByteView file{file_.data(), static_cast<uint32_t>(file_.size())};
    ASSERT_EQ(ReadPeHeaders(file, &headers_), PeStatus::Ok);
    ASSERT_EQ(ReadExportTable(FileImageBytes(file, headers_), {kExportRva, layout.size}, &exports_), ExportStatus::Ok);
    ASSERT_TRUE(FindSectionSpan(file, headers_, kCodeRva, &module_.section));
    module_.name = "zlib1.dll";
    module_.base = kBase;
    module_.exports = &exports_;
    plan_.memoryStart = kBase + kCodeRva;
    plan_.fileOffset = kCodeOffset;
    plan_.length = kCodeSize;
    plan_.fileLength = kCodeSize;
  }

  void FileAt(uint32_t rva, const Bytes& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) file_[kCodeOffset + rva - kCodeRva + i] = bytes[i];
  }
  void MemoryAt(uint32_t rva, const Bytes& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) memory_[rva - kCodeRva + i] = bytes[i];
  }
  void CopyToMemory() { memory_.assign(file_.begin() + kCodeOffset, file_.begin() + kCodeOffset + kCodeSize); }

  // Runs the hook walk with the report; the lines from the first Hook or Zero line on.
  Lines Run(HookReport& report, ScriptedHost& host, RecordingSink& sink) {
    debuggee_.Map(plan_.memoryStart, memory_);
    const ByteView file{file_.data(), static_cast<uint32_t>(file_.size())};
    const ByteView memory{memory_.data(), static_cast<uint32_t>(memory_.size())};
    const HookWalkResult walk = RunHookWalk(plan_, file, memory, host, sink);
    report.Explain(plan_, file, memory, walk, host, sink);
    report.WriteZeroPlaces(sink);
    sink.Write(HookSearchOutcome(walk));
    size_t first = 0;
    while (first < sink.lines.size() && sink.lines[first].rfind("Diff - ", 0) == 0) ++first;
    return Lines(sink.lines.begin() + static_cast<long>(first), sink.lines.end());
  }

  Bytes file_;
  Bytes memory_;
  PeHeaders headers_;
  ExportTable exports_;
  SearchedModule module_;
  ScanPlan plan_;
  ScriptedMemory debuggee_;
  TestNamer namer_;
};

constexpr uint32_t At(uint32_t rva) { return kBase + rva; }

TEST_F(HookReportTest, EachPatchExplainedAfterTheDiffLines) {
  FileAt(0x13FB, {0x90, 0x90, 0x90, 0x90, 0x90, 0x8B, 0xFF}); // free bytes above inflate
  FileAt(0x1510, {0xE8, 0x9B, 0x00, 0x11, 0x22});             // a call inside compress
  CopyToMemory();
  MemoryAt(0x1050, {0xCC});                                     // below every export
  MemoryAt(0x1100, {0x68, 0x00, 0x00, 0xA3, 0x00, 0xC3});       // adler32: PUSH 00A30000, RETN
  MemoryAt(0x1350, {0xE9, 0x5B, 0x02, 0x38, 0x9D});             // crc32: JMP 004015B0
  MemoryAt(0x13FB, {0xE9, 0x00, 0xEC, 0x9A, 0x9D, 0xEB, 0xF9}); // inflate hot-patched to 00A30000
  MemoryAt(0x1513, {0x38, 0x9D});                               // the call's displacement alone: 004015B0
  MemoryAt(0x1600, {0x8B});                                     // #4: one byte, and two more
  MemoryAt(0x1604, {0x90, 0x90});                               //   its Diff line's instruction hides
  MemoryAt(0x1700, {0xFF, 0x25, 0x00, 0x50, 0x40, 0x00});       // JMP [00405000], unreadable

  ScriptedHost host;
  RecordingSink sink;
  host.Script(At(0x1100), "68 0000A300", "PUSH 0A30000");
  host.Script(At(0x1350), "E9 5B02389D", "JMP 004015B0");
  host.Script(At(0x13FB), "E9 00EC9A9D", "JMP 00A30000");
  host.Script(At(0x1400), "EB F9", "JMP SHORT 630813FB");
  host.Script(At(0x1510), "E8 9B00389D", "CALL 004015B0");         // the instruction as decoded forward
  host.Script(At(0x1513), "389D", "CMP BYTE PTR SS:[EBP+...],BL"); // as the Diff line reads it
  host.Script(At(0x1600), "8B3D 44434241", "MOV EDI,DWORD PTR DS:[41424344]");
  host.Script(At(0x1700), "FF25 00504000", "JMP DWORD PTR DS:[405000]");
  HookReport report(module_, debuggee_, namer_);
  const Lines lines = Run(report, host, sink);

  EXPECT_EQ(
      lines,
      (Lines{
          "Hook - [0x63081050] zlib1.dll+0x1050 (1 byte) INT3",
          "Hook - [0x63081100] zlib1.dll!adler32 (6 bytes) PUSH/RETN -> [0x00A30000] outside every module (private, "
          "RWX)",
          "Hook - [0x63081350] zlib1.dll!crc32 (5 bytes) JMP -> [0x004015B0] test_debuggee.exe+0x15B0",
          "Hook - [0x630813FB] zlib1.dll!inflate (7 bytes) JMP -> [0x00A30000] outside every module (private, RWX)",
          "Hook - [0x63081513] zlib1.dll!compress+0x13 (2 bytes) CALL -> [0x004015B0] test_debuggee.exe+0x15B0",
          "Hook - [0x63081600] zlib1.dll!#4 (3 bytes) patch",
          "Hook - [0x63081700] zlib1.dll!uncompress+0x80 (6 bytes) JMP [ptr]",
          "Zero - [0x63081101] 6 changed bytes where one side is 0, first here",
          "Complete: 33 byte diff",
      }));
  EXPECT_EQ(report.hooks, 7u);
  EXPECT_EQ(report.outside, 2u);
  EXPECT_TRUE(report.changed);
}

// Compilers pad with long no-ops (LEA ESI,[ESI+0]) whose displacement bytes are 0: the long jump
// of a hot patch then begins with places no Diff line lists, inside an instruction that a
// decoding forward steps over. The patch still begins with it and is named after its function.
TEST_F(HookReportTest, HotPatchOverZeroPaddingIsNamedAfterItsFunction) {
  FileAt(0x13F9, {0x8D, 0xB4, 0x26, 0x00, 0x00, 0x00, 0x00}); // padding above inflate
  CopyToMemory();
  MemoryAt(0x13FB, {0xE9, 0x00, 0xEC, 0x9A, 0x9D, 0xEB, 0xF9}); // JMP 00A30000 over its last five
  FileAt(0x13FB, {0x00});                                       // the jump's first byte hides too
  ScriptedHost host;
  RecordingSink sink;
  host.Script(At(0x13F9), "8DB426 00000000", "LEA ESI,[ESI]"); // the padding, as decoded forward
  HookReport report(module_, debuggee_, namer_);
  const Lines lines = Run(report, host, sink);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            "Hook - [0x630813FB] zlib1.dll!inflate (6 bytes) JMP -> [0x00A30000] outside every module (private, RWX)");
  // Six: the displacement's 00 at 0x13FC is the file's byte too.
}

TEST_F(HookReportTest, StartFoundFromTheEndOfTheEarlierPatchWhenItIsNearer) {
  FileAt(0x1200, {0x11, 0x22, 0x33, 0x44, 0xE8, 0x9B, 0x00, 0x11, 0x22});
  CopyToMemory();
  MemoryAt(0x1200, {0xCC});       // the earlier patch, 0x100 bytes behind adler32
  MemoryAt(0x1207, {0x38, 0x9D}); // the displacement of the call at 0x1204: CALL 004012A4
  ScriptedHost host;
  RecordingSink sink;
  host.Script(At(0x1200), "CC", "INT3");
  host.Script(At(0x1201), "11 22", "?"); // two bytes, then 0x1203 (one byte), then the call
  host.Script(At(0x1204), "E8 9B00389D", "CALL");
  host.Script(At(0x1207), "389D", "CMP");
  HookReport report(module_, debuggee_, namer_);
  const Lines lines = Run(report, host, sink);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1],
            "Hook - [0x63081207] zlib1.dll!adler32+0x107 (2 bytes) CALL -> [0x004012A4] "
            "test_debuggee.exe+0x12A4");
  // The first patch's start was decoded from adler32 at 0x1100; the second's from the first's end.
  ASSERT_GE(host.disassembled.size(), 3u);
  EXPECT_EQ(std::vector<uint64_t>(host.disassembled.end() - 3, host.disassembled.end()),
            (std::vector<uint64_t>{At(0x1201), At(0x1203), At(0x1204)}));
}

TEST_F(HookReportTest, WithoutABoundaryTheChangedByteIsTheStart) {
  module_.exports = nullptr;
  CopyToMemory();
  MemoryAt(0x1353, {0xE9, 0x01}); // E9 where the file has a displacement byte
  ScriptedHost host;
  RecordingSink sink;
  host.Script(At(0x1353), "E9 01565758", "JMP BB5F6959");
  HookReport report(module_, debuggee_, namer_);
  const Lines lines = Run(report, host, sink);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "Hook - [0x63081353] zlib1.dll+0x1353 (2 bytes) JMP -> [0xBB5F6959] outside every module "
            "(private, RWX)");
  EXPECT_EQ(host.disassembled, std::vector<uint64_t>{At(0x1353)}); // the Diff line's only
}

TEST_F(HookReportTest, CleanModuleGivesNoLineAndNoChange) {
  CopyToMemory();
  ScriptedHost host;
  RecordingSink sink;
  HookReport report(module_, debuggee_, namer_);
  EXPECT_EQ(Run(report, host, sink), Lines{"Complete: 0 byte diff"});
  EXPECT_EQ(report.hooks, 0u);
  EXPECT_FALSE(report.changed);
}

// Bytes made 0, or a 0 of the file changed, are no Diff places: their patches get a Hook line
// each all the same, where the others are listed, unless a patch with a Diff line holds them or
// they lie behind the place the walk stopped at.
TEST_F(HookReportTest, PatchesWithoutADiffLineGetAHookLineEach) {
  const std::string longDump = "CC" + std::string(100, '0'); // 51 bytes: the stop rule's count
  struct Case {
    const char* what;
    std::function<void(ScriptedHost&)> change; // after CopyToMemory
    Lines lines;
    uint32_t hooks;
  };
  const Case cases[] = {
      {"two bytes made 0",
       [this](ScriptedHost&) {
         MemoryAt(0x1234, {0x00, 0x00});
       },
       {"Hook - [0x63081234] zlib1.dll!adler32+0x134 (2 bytes) patch",
        "Zero - [0x63081234] 2 changed bytes where one side is 0, first here", "Complete: 0 byte diff"},
       1},
      {"a 0 of the file changed",
       [this](ScriptedHost&) {
         FileAt(0x1240, {0x00});
         MemoryAt(0x1240, {0x5A});
       },
       {"Hook - [0x63081240] zlib1.dll!adler32+0x140 (1 byte) patch",
        "Zero - [0x63081240] 1 changed byte where one side is 0, first here", "Complete: 0 byte diff"},
       1},
      {"one before a jump, one behind it",
       [this](ScriptedHost& host) {
         MemoryAt(0x1300, {0x00});
         MemoryAt(0x1350, {0xE9, 0x5B, 0x02, 0x38, 0x9D});
         MemoryAt(0x1360, {0x00});
         host.Script(At(0x1350), "E9 5B02389D", "JMP 004015B0");
       },
       {"Hook - [0x63081300] zlib1.dll!adler32+0x200 (1 byte) patch",
        "Hook - [0x63081350] zlib1.dll!crc32 (5 bytes) JMP -> [0x004015B0] test_debuggee.exe+0x15B0",
        "Hook - [0x63081360] zlib1.dll!crc32+0x10 (1 byte) patch",
        "Zero - [0x63081300] 2 changed bytes where one side is 0, first here", "Complete: 5 byte diff"},
       3},
      {"within the gap behind a jump: the jump's patch",
       [this](ScriptedHost& host) {
         MemoryAt(0x1350, {0xE9, 0x5B, 0x02, 0x38, 0x9D});
         MemoryAt(0x1357, {0x00});
         host.Script(At(0x1350), "E9 5B02389D", "JMP 004015B0");
       },
       {"Hook - [0x63081350] zlib1.dll!crc32 (5 bytes) JMP -> [0x004015B0] test_debuggee.exe+0x15B0",
        "Zero - [0x63081357] 1 changed byte where one side is 0, first here", "Complete: 5 byte diff"},
       1},
      {"behind the stop: not listed",
       [this, &longDump](ScriptedHost& host) {
         MemoryAt(0x1100, {0xCC});
         MemoryAt(0x1180, {0x00});
         MemoryAt(0x1200, {0xCC}); // the place the walk stops at
         MemoryAt(0x1300, {0x00});
         host.Script(At(0x1100), longDump, "INT3");
       },
       {"Hook - [0x63081100] zlib1.dll!adler32 (1 byte) INT3",
        "Hook - [0x63081180] zlib1.dll!adler32+0x80 (1 byte) patch",
        "Zero - [0x63081180] 2 changed bytes where one side is 0, first here", "too many diff !! compare stop.",
        "Complete: 51 byte diff"},
       2},
  };
  const Bytes file = file_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    file_ = file;
    CopyToMemory();
    ScriptedHost host;
    c.change(host);
    RecordingSink sink;
    HookReport report(module_, debuggee_, namer_);
    EXPECT_EQ(Run(report, host, sink), c.lines);
    EXPECT_EQ(report.hooks, c.hooks);
    EXPECT_TRUE(report.changed);
  }
}

// Scattered zeros cannot flood the log: a module gets so many such Hook lines, and one line counts
// the rest.
TEST_F(HookReportTest, PatchesWithoutADiffLineBeyondTheirCapAreCounted) {
  CopyToMemory();
  constexpr uint32_t kPatches = kMaxPatchesWithoutDiff + 6;
  for (uint32_t i = 0; i < kPatches; ++i) MemoryAt(0x1000 + 8 * i, {0x00});
  ScriptedHost host;
  RecordingSink sink;
  HookReport report(module_, debuggee_, namer_);
  const Lines lines = Run(report, host, sink);
  ASSERT_EQ(lines.size(), kMaxPatchesWithoutDiff + 3);
  EXPECT_EQ(lines.front(), "Hook - [0x63081000] zlib1.dll+0x1000 (1 byte) patch");
  EXPECT_EQ(lines[kMaxPatchesWithoutDiff - 1], "Hook - [0x630811F8] zlib1.dll!adler32+0xF8 (1 byte) patch");
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (Lines{"Zero - [0x63081000] 70 changed bytes where one side is 0, first here",
                   "Zero - 6 more patches where one side is 0, not listed", "Complete: 0 byte diff"}));
  EXPECT_EQ(report.hooks, kMaxPatchesWithoutDiff);
}

} // namespace
