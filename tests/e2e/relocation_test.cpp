// The hook search on modules loaded away from their preferred base: the file is relocated as the
// loader relocated the module before it is compared, and a malformed relocation table is reported
// without stopping the comparison.
#include <algorithm>

#include "tests/e2e/fixtures/compare_fixture.h"
#include "tests/e2e/helpers/expected_findings.h"
#include "tests/e2e/helpers/module_files.h"
#include "tests/e2e/helpers/pe_file.h"

namespace {

using ::testing::ElementsAreArray;
using fixture::PeFile;
using standin::DebuggeeReport;
using standin::ScriptedUser;

// The file's byte at rva after the loader added delta to every field it relocates.
uint8_t RelocatedFileByte(const PeFile& file, uint32_t rva, uint32_t delta) {
  const std::vector<uint32_t> fields = file.RelocatedFields(rva < 3 ? 0 : rva - 3, rva + 1);
  const uint8_t raw = file.Bytes().at(file.FileOffset(rva));
  if (fields.empty()) return raw;
  const uint32_t value = Get32(file.Bytes(), file.FileOffset(fields.front())) + delta;
  return static_cast<uint8_t>(value >> 8 * (rva - fields.front()));
}

class MovedModule : public CompareTest {
protected:
  std::vector<std::string> SearchZlib() {
    AtTheDialog([&](ScriptedUser& user) { SearchHook(user, "zlib1"); });
    return Messages();
  }

  std::vector<std::string> Opening(const DebuggeeReport& debuggee) {
    return {Text("[zlib1] pid: %d, Base: %X", debuggee.processId, debuggee.moduleBase),
            Text("[pid: %d] [0x%X] %s", debuggee.processId, debuggee.moduleBase, Lower(debuggee.modulePath).c_str())};
  }
};

TEST_F(MovedModule, ComparesCleanOnceRelocated) {
  host_.StartDebuggee(std::string(TEST_DEBUGGEE) + " --elsewhere");
  const DebuggeeReport& debuggee = host_.Debuggee();
  ASSERT_NE(debuggee.moduleBase, PeFile(debuggee.modulePath).ImageBase());

  std::vector<std::string> expected = Opening(debuggee);
  expected.push_back("Complete: 0 byte diff");
  EXPECT_THAT(SearchZlib(), ElementsAreArray(expected));
}

// An inline hook over a function whose code holds a relocated address behind the hook, and a
// changed byte inside a relocated address: both are reported, with the relocated file byte, and
// the relocated address behind the hook is not.
TEST_F(MovedModule, HooksOverRelocatedCodeAreReportedWithTheRelocatedFileByte) {
  PeFile file(BesideTheDebuggee("zlib1.dll"));
  const uint32_t hooked = file.ExportRva("zError");
  ASSERT_FALSE(file.RelocatedFields(hooked + 5, hooked + 16).empty()) << "zError is to use an address behind the hook";
  const uint32_t poked = file.ExportRva("get_crc_table");
  const std::vector<uint32_t> fields = file.RelocatedFields(poked, poked + 8);
  ASSERT_FALSE(fields.empty()) << "get_crc_table is to start with an address";
  // The third byte of the address: image bases differ by 64 KiB steps, so it moves with them.
  const uint32_t pokeOffset = fields.front() + 2 - poked;

  host_.StartDebuggee(std::string(TEST_DEBUGGEE) + " --elsewhere --jump zError --poke get_crc_table+" +
                      std::to_string(pokeOffset));
  const DebuggeeReport& debuggee = host_.Debuggee();
  const uint32_t delta = debuggee.moduleBase - file.ImageBase();
  ASSERT_EQ(debuggee.patches.size(), 2u);

  for (const DebuggeeReport::Patch& patch : debuggee.patches) {
    const uint32_t rva = patch.address - debuggee.moduleBase;
    for (size_t i = 0; i < patch.before.size(); ++i)
      ASSERT_EQ(RelocatedFileByte(file, rva + static_cast<uint32_t>(i), delta), patch.before[i])
          << "the loader relocated the module as its file says";
  }
  ASSERT_NE(RelocatedFileByte(file, poked + pokeOffset, delta), file.Bytes().at(file.FileOffset(poked + pokeOffset)))
      << "the poked byte is to be one the relocation changes";

  const std::vector<std::string> messages = SearchZlib();
  // The Diff lines show the relocated file bytes, which the patches replaced; the jump's Hook line
  // leads to the debuggee's detour, and the 0 bytes it replaced make the Zero line.
  std::vector<std::string> expected = Opening(debuggee);
  const std::vector<std::string> lines = ExpectPatchFindings(debuggee).Lines();
  expected.insert(expected.end(), lines.begin(), lines.end());
  EXPECT_THAT(messages, ElementsAreArray(expected));
}

// ---- malformed relocation tables, on scripted modules ----

constexpr uint32_t kPid = 4321;
constexpr uint32_t kBase = 0x10000000;
constexpr uint32_t kPreferredBase = 0x20000000; // the module was loaded 0xF0000000 below it
constexpr uint32_t kCodeRva = 0x1000;
constexpr uint32_t kCodeRaw = 0x400;
constexpr uint32_t kTableRva = 0x3000;
constexpr uint32_t kTableRaw = 0x800;
// Two absolute addresses in the code, listed by the table's first block.
constexpr uint32_t kAddressRvas[] = {0x1010, 0x1020};
constexpr uint32_t kChangedRva = 0x1040; // a real difference, always reported

uint16_t HighLow(uint32_t offsetInPage) { return static_cast<uint16_t>(3 << 12 | offsetInPage); }

struct Block {
  uint32_t page;
  uint32_t size; // as declared
  std::vector<uint16_t> entries;
};

struct TableCase {
  const char* name;
  std::vector<Block> extra; // behind the well-formed first block
  bool fileEndsBeforeTheTable;
  uint32_t rejected;
  std::vector<uint32_t> reported; // RVAs reported besides kChangedRva, where the file was not relocated
};

void PrintTo(const TableCase& c, std::ostream* out) { *out << c.name; }

class MalformedTable : public CompareTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(MalformedTable, IsReportedAndTheRestCompares) {
  const TableCase& c = GetParam();
  PeBuilder module = fixture::PlainModule();
  module.ImageBase(kPreferredBase).SizeOfImage(0x4000).AddSection({kTableRva, 0x200, kTableRaw, 0x200});
  std::vector<Block> blocks = {{kCodeRva, 12, {HighLow(0x010), HighLow(0x020)}}};
  blocks.insert(blocks.end(), c.extra.begin(), c.extra.end());
  std::vector<uint8_t> table;
  for (const Block& block : blocks) {
    const uint32_t at = static_cast<uint32_t>(table.size());
    Put32(table, at, block.page);
    Put32(table, at + 4, block.size);
    for (size_t i = 0; i < block.entries.size(); ++i)
      Put16(table, at + 8 + 2 * static_cast<uint32_t>(i), block.entries[i]);
  }
  module.Relocations(kTableRva, static_cast<uint32_t>(table.size()));

  std::vector<uint8_t> file = module.Build();
  std::copy(table.begin(), table.end(), file.begin() + kTableRaw);
  for (uint32_t rva : kAddressRvas) Put32(file, kCodeRaw + rva - kCodeRva, kPreferredBase + 0x2000);
  // The loader relocated the two addresses; one more byte differs.
  std::vector<uint8_t> memory = module.Map(file);
  for (uint32_t rva : kAddressRvas) Put32(memory, rva, kBase + 0x2000);
  memory.at(kChangedRva) = Changed(memory.at(kChangedRva));
  if (c.fileEndsBeforeTheTable) file.resize(kTableRaw);
  std::vector<uint32_t> reported = c.reported;
  reported.push_back(kChangedRva);
  for (uint32_t rva : reported) host_.ScriptDisasm(kBase + rva, {"CC", "INT3", ""});
  const std::string path = workDir_ + "\\moved.dll";
  fixture::WriteFile(path, file);
  host_.UseScriptedProcess({kPid, {{path, kBase, memory}}, {}});

  AtTheDialog([&](ScriptedUser& user) { SearchHook(user, "moved.dll"); });

  std::vector<std::string> expected = {Text("[moved.dll] pid: %d, Base: %X", kPid, kBase),
                                       Text("[pid: %d] [0x%X] %s", kPid, kBase, Lower(path).c_str())};
  if (c.rejected != 0)
    expected.push_back(Text("[pid: %d] [0x%X] %s, %u relocations not applied (malformed)", kPid, kBase,
                            Lower(path).c_str(), c.rejected));
  for (uint32_t rva : reported) {
    const uint32_t offset = kCodeRaw + rva - kCodeRva;
    expected.push_back(Text("Diff - [0x%X] Mem: %02X : [0x%X] File: %02X - INT3   ", kBase + rva, memory.at(rva),
                            offset, file.at(offset)));
  }
  // The section that holds the IAT behind it, and the one of the relocation table: the builder
  // marks every section executable. The table's raw data lies beyond a file cut before it.
  expected.push_back(SectionLine(".s1", kBase + 0x2000, 0x100 - 8));
  expected.push_back(SectionLine(".s2", kBase + kTableRva, c.fileEndsBeforeTheTable ? 0 : 0x200));
  for (const std::string& hook : OneByteHookLines("moved.dll", kBase, reported, kCodeRva + 0x100))
    expected.push_back(hook);
  expected.push_back(Text("Complete: %u byte diff", static_cast<unsigned>(reported.size())));
  EXPECT_THAT(Messages(), ElementsAreArray(expected));
}

const TableCase kTableCases[] = {
    {"WellFormed", {}, false, 0, {}},
    {"BlockSmallerThanItsHeader", {{kCodeRva, 4, {}}}, false, 1, {}},
    {"BlockRunningPastTheDirectory", {{kCodeRva, 0x40, {HighLow(0x030)}}}, false, 1, {}},
    {"EntryPastTheImage", {{0x4000, 12, {HighLow(0x010), 0}}}, false, 1, {}},
    {"EntryAcrossTheImagesEnd", {{0x3000, 12, {HighLow(0xFFE), 0}}}, false, 1, {}},
    {"UnknownTypes",
     {{kCodeRva, 12, {static_cast<uint16_t>(10 << 12 | 0x030), static_cast<uint16_t>(9 << 12 | 0x034)}}},
     false,
     2,
     {}},
    // Nothing relocated: the addresses differ in their top byte.
    {"DirectoryOutsideTheFile", {}, true, 1, {0x1013, 0x1023}},
};

INSTANTIATE_TEST_SUITE_P(Tables, MalformedTable, ::testing::ValuesIn(kTableCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
