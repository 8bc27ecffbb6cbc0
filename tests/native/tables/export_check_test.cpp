#include "core/tables/export_check.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "table_check_fixture.h"
#include "tests/native/in_width.h"
#include "tests/native/scripted/scripted_host.h"
#include "tests/native/scripted/scripted_memory.h"
#include "tests/support/export_builder.h"
#include "tests/support/pe_builder.h"
#include "tests/support/recording_sink.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t kBase = 0x63000000;

// The tests run in a debuggee of each width, on a module of its layout: a 64-bit one's lies above
// 4 GB, where base + RVA crosses into the next 4 GB and is cut by nothing.
class ExportCheck : public InWidth {};
uint64_t Base() { return TargetWidth() == CodeWidth::Bits64 ? 0x7FF863000000ull : kBase; }
// Where an entry of RVA rva leads: modulo 2^32 in a 32-bit debuggee.
uint64_t Lead(uint32_t rva) { return TargetWidth() == CodeWidth::Bits64 ? Base() + rva : (kBase + rva) & 0xFFFFFFFFu; }

// Ordinals 5 to 10: crc32, adler32, one by ordinal only, an unused entry, a forwarder, deflate.
ExportSpec Zlib() {
  ExportSpec spec;
  spec.base = 5;
  spec.functions = {{0x1100, ""}, {0x1200, ""}, {0x1300, ""}, {0, ""}, {0, "NTDLL.RtlMoveMemory"}, {0x1400, ""}};
  spec.names = {{"adler32", 1}, {"crc32", 0}, {"deflate", 5}, {"memmove", 4}};
  return spec;
}

struct Module {
  std::unique_ptr<ExportTable> table = std::make_unique<ExportTable>();

  explicit Module(uint32_t functionCountInDirectory = 0) {
    ExportLayout layout;
    std::vector<uint8_t> image = ExportImage(Zlib(), &layout, TargetWidth());
    if (functionCountInDirectory != 0) Put32(image, kExportFileOffset + 20, functionCountInDirectory);
    PeHeaders headers;
    const ByteView file{image.data(), static_cast<uint32_t>(image.size())};
    EXPECT_EQ(ReadPeHeaders(file, &headers), PeStatus::Ok);
    EXPECT_EQ(ReadExportTable(FileImageBytes(file, headers), headers.directories[0], table.get()), ExportStatus::Ok);
  }
  std::vector<uint32_t> Functions() const {
    return std::vector<uint32_t>(table->functions, table->functions + table->functionCount);
  }
  uint64_t Entry(uint32_t index) const { return Base() + table->functionsRva + 4 * index; }
};

ScriptedMemory Memory(const Module& module, const std::vector<uint32_t>& values) {
  std::vector<uint8_t> bytes;
  for (uint32_t value : values)
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(value >> (8 * b)));
  ScriptedMemory memory;
  memory.Map(module.Entry(0), bytes);
  return memory;
}

TEST_P(ExportCheck, TheFilesAddressTableIsKept) {
  const Module module;
  EXPECT_EQ(module.table->functionsRva, kExportRva + 40);
  EXPECT_EQ(module.table->ordinalBase, 5u);
  const uint32_t forwarder = module.table->functions[4];
  EXPECT_EQ(module.Functions(), (std::vector<uint32_t>{0x1100, 0x1200, 0x1300, 0, forwarder, 0x1400}));
  EXPECT_GT(forwarder, kExportRva);
}

std::vector<uint32_t> Differences(const ExportTable& table, const std::vector<uint32_t>& memory) {
  std::vector<uint32_t> found;
  EatDifference d;
  for (uint32_t next = 0; NextEatDifference(table, memory.data(), static_cast<uint32_t>(memory.size()), &next, &d);) {
    EXPECT_EQ(d.ordinal, table.ordinalBase + d.index);
    EXPECT_EQ(d.fileRva, table.functions[d.index]);
    EXPECT_EQ(d.memoryRva, memory[d.index]);
    found.push_back(d.index);
  }
  return found;
}

TEST_P(ExportCheck, EntriesThatDifferAreFoundInOrder) {
  const Module module;
  std::vector<uint32_t> memory = module.Functions();
  EXPECT_TRUE(Differences(*module.table, memory).empty());
  memory[0] = 0x9DA30000;
  memory[3] = 0x1234; // an unused entry filled in
  memory[5] = 0x1401; // a byte further
  EXPECT_EQ(Differences(*module.table, memory), (std::vector<uint32_t>{0, 3, 5}));
  memory[4] = 0; // cleared: no export there, nothing to lead to
  EXPECT_EQ(Differences(*module.table, memory), (std::vector<uint32_t>{0, 3, 5}));
  // Only entries both tables hold are compared.
  memory.resize(4);
  EXPECT_EQ(Differences(*module.table, memory), (std::vector<uint32_t>{0, 3}));
  memory.assign(9, 0xFFFFFFFF);
  EXPECT_EQ(Differences(*module.table, memory), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_P(ExportCheck, OnlyAForwarderClearedToZeroIsPassedOver) {
  // Wine's loader clears a forwarder to a module it cannot load; on Windows an entry cleared to 0
  // is a change like any other.
  const Module module;
  struct Case {
    const char* what;
    uint32_t index;
    uint32_t memory;
    bool reported;
  } const cases[] = {
      {"a forwarder cleared", 4, 0, false},    {"a forwarder led elsewhere", 4, 0x1100, true},
      {"a named export cleared", 0, 0, true},  {"an export by ordinal only cleared", 2, 0, true},
      {"the last export cleared", 5, 0, true}, {"an unused entry left at 0", 3, 0, false},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> memory = module.Functions();
    memory[c.index] = c.memory;
    EXPECT_EQ(Differences(*module.table, memory), c.reported ? std::vector<uint32_t>{c.index} : std::vector<uint32_t>{})
        << c.what;
  }
}

TEST(ExportForwarder, IsWhatPointsIntoTheExportDirectory) {
  const DataDirectory directory{0x3000, 0x100};
  EXPECT_FALSE(IsForwarderRva(directory, 0x2FFF));
  EXPECT_TRUE(IsForwarderRva(directory, 0x3000));
  EXPECT_TRUE(IsForwarderRva(directory, 0x30FF));
  EXPECT_FALSE(IsForwarderRva(directory, 0x3100));
  EXPECT_FALSE(IsForwarderRva({0x3000, 0}, 0x3000));
  EXPECT_TRUE(IsForwarderRva({0xFFFFFF00, 0x100}, 0xFFFFFFFF)); // no wrap at the top
  EXPECT_FALSE(IsForwarderRva({0xFFFFFF00, 0x200}, 0));
}

Lines Check(const Module& module, ScriptedMemory memory, ScriptedHost& host, RecordingSink& sink,
            ScriptedNamer namer = ScriptedNamer(), bool* finished = nullptr, TableCounts* counts = nullptr) {
  TableCounts own;
  const bool done = CheckExports(module.table.get(), "zlib1.dll", Base(), memory, namer, host, sink,
                                 counts ? counts : &own);
  if (finished != nullptr) *finished = done;
  return sink.lines;
}

TEST_P(ExportCheck, AnEntryThatDiffersGetsOneLine) {
  const Module module;
  std::vector<uint32_t> memory = module.Functions();
  memory[1] = 0x9DA30000; // adler32 leads outside the module
  memory[2] = 0x1310;     // the export by ordinal only, into its middle
  memory[3] = 0x1234;     // an unused entry filled in
  ScriptedHost host;
  RecordingSink sink;
  ScriptedNamer namer;
  namer.destinations[Lead(0x9DA30000)] = "outside every module (private, RWX)";
  namer.destinations[Lead(0x1310)] = "zlib1.dll!#7+0x10";
  bool finished = false;
  TableCounts counts;
  EXPECT_EQ(Check(module, Memory(module, memory), host, sink, namer, &finished, &counts),
            (Lines{"Eat - [" + AddressHex(module.Entry(1)) + "] zlib1.dll!adler32 -> [" + AddressHex(Lead(0x9DA30000)) +
                       "] outside every module (private, RWX)",
                   "Eat - [" + AddressHex(module.Entry(2)) + "] zlib1.dll!#7 -> [" + AddressHex(Lead(0x1310)) +
                       "] zlib1.dll!#7+0x10",
                   "Eat - [" + AddressHex(module.Entry(3)) + "] zlib1.dll!#8 -> [" + AddressHex(Lead(0x1234)) +
                       "] elsewhere"}));
  EXPECT_TRUE(finished);
  EXPECT_EQ(sink.shownAt, (std::vector<uint64_t>{Base() + 0x202C, Base() + 0x2030, Base() + 0x2034}));
  EXPECT_EQ(counts.found, 3u);
  EXPECT_EQ(counts.outside, 1u);
}

TEST_P(ExportCheck, AnExportClearedToZeroLeadsToTheModulesBase) {
  const Module module;
  std::vector<uint32_t> memory = module.Functions();
  memory[1] = 0; // adler32
  memory[4] = 0; // the forwarder, as Wine's loader leaves it
  ScriptedHost host;
  RecordingSink sink;
  ScriptedNamer namer;
  namer.destinations[Base()] = "zlib1.dll+0x0";
  TableCounts counts;
  EXPECT_EQ(Check(module, Memory(module, memory), host, sink, namer, nullptr, &counts),
            (Lines{"Eat - [" + AddressHex(Base() + 0x202C) + "] zlib1.dll!adler32 -> [" + AddressHex(Base()) +
                   "] zlib1.dll+0x0"}));
  EXPECT_EQ(counts.found, 1u);
}

TEST_P(ExportCheck, AnUnchangedTableGivesNoLine) {
  const Module module;
  ScriptedHost host;
  RecordingSink sink;
  EXPECT_TRUE(Check(module, Memory(module, module.Functions()), host, sink).empty());
}

TEST_P(ExportCheck, ATableThatCannotBeReadIsOneLine) {
  const Module module;
  std::vector<uint32_t> shorter = module.Functions();
  shorter.pop_back();
  ScriptedHost host;
  RecordingSink sink;
  TableCounts counts;
  EXPECT_EQ(Check(module, Memory(module, shorter), host, sink, ScriptedNamer(), nullptr, &counts),
            Lines{"Eat - zlib1.dll: export address table unreadable in memory, not checked"});
  EXPECT_EQ(counts.notChecked, 1u);
  EXPECT_EQ(counts.found, 0u);

  // No table from the file: nothing to hold memory against, and nothing is asked of it.
  ScriptedMemory untouched;
  RecordingSink fileSink;
  TableCounts fileCounts;
  ScriptedNamer fileNamer;
  EXPECT_TRUE(CheckExports(nullptr, "zlib1.dll", Base(), untouched, fileNamer, host, fileSink, &fileCounts));
  EXPECT_EQ(untouched.reads, 0u);
  EXPECT_EQ(fileSink.lines, Lines{"Eat - zlib1.dll: export table unreadable in the file, not checked"});
  EXPECT_EQ(fileCounts.notChecked, 1u);

  // The table would pass the end of the address space: nothing is asked of memory.
  ScriptedMemory memory;
  ScriptedHost top;
  RecordingSink topSink;
  ScriptedNamer namer;
  TableCounts unused;
  EXPECT_EQ(
      CheckExports(module.table.get(), "zlib1.dll", AddressSpaceTop() - 0x2000, memory, namer, top, topSink, &unused),
      true);
  EXPECT_EQ(memory.reads, 0u);
  EXPECT_EQ(topSink.lines, Lines{"Eat - zlib1.dll: export address table unreadable in memory, not checked"});
}

TEST_P(ExportCheck, ATableRewrittenWholeIsCutAfterSixtyFourLines) {
  // The directory declares 200 entries; the file holds the table's first six and whatever follows.
  const Module module(200);
  ASSERT_EQ(module.table->functionCount, 200u);
  std::vector<uint32_t> memory(200);
  for (uint32_t i = 0; i < 200; ++i) memory[i] = module.table->functions[i] ^ 0x00100000;
  ScriptedHost host;
  RecordingSink sink;
  TableCounts counts;
  const Lines lines = Check(module, Memory(module, memory), host, sink, ScriptedNamer(), nullptr, &counts);
  ASSERT_EQ(lines.size(), kMaxEatLines + 1);
  EXPECT_EQ(lines[1].rfind("Eat - [" + AddressHex(Base() + 0x202C) + "] zlib1.dll!adler32 -> [", 0), 0u) << lines[1];
  EXPECT_EQ(lines.back(), "Eat - zlib1.dll: 136 more entries differ");
  EXPECT_EQ(counts.found, kMaxEatLines);
  EXPECT_EQ(counts.unlisted, 136u);
  EXPECT_EQ(counts.notChecked, 0u);
}

TEST_P(ExportCheck, AStopRequestEndsTheCheckQuietly) {
  const Module module;
  std::vector<uint32_t> memory = module.Functions();
  memory[0] = 1;
  memory[1] = 2;
  ScriptedHost host;
  RecordingSink sink;
  host.stopAfterChecks = 1;
  bool finished = true;
  EXPECT_EQ(Check(module, Memory(module, memory), host, sink, ScriptedNamer(), &finished).size(), 1u);
  EXPECT_FALSE(finished);
}

INSTANTIATE_FOR_BOTH_WIDTHS(ExportCheck);

} // namespace
