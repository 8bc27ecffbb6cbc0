// Crafted module files whose import directory cannot be read whole, in an all-modules hook search
// of a scripted process: the table check says so in one line, in its place among the module's
// lines, and the rest of the search goes on. The line is no finding: the summary counts only the
// patch in the code.
#include <windows.h>

#include "tests/e2e/fixtures/compare_fixture.h"
#include "tests/e2e/helpers/module_files.h"

namespace {

using ::testing::ElementsAreArray;
using standin::HostLogLine;
using standin::ScriptedUser;

constexpr uint32_t kPid = 4321;
constexpr uint32_t kBase = 0x10000000; // the builder's image base: nothing to relocate
constexpr uint32_t kImportDirectory = 1;
constexpr uint32_t kNowhere = 0x2F00; // an RVA of the image in no section, so in no byte of the file
constexpr uint32_t kChanged = 0x1010; // the code byte the debuggee's memory changes

// File offset of an RVA of PlainModule's data section, which holds the import address table.
uint32_t DataOffset(const PeBuilder& module, uint32_t rva) {
  return module.Section(1).rawPointer + (rva - module.Section(1).virtualAddress);
}

struct InputCase {
  const char* name;
  void (*shape)(PeBuilder& module);
  void (*fill)(const PeBuilder& module, std::vector<uint8_t>& file); // the file as built from module
  const char* line;                                                  // the table check's line
  uint32_t lineAddress;                                              // the address the line names, 0 for none
};

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }

class TableInput : public CompareTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(TableInput, IsOneLineAndTheRestCompares) {
  const InputCase& c = GetParam();
  PeBuilder module = fixture::PlainModule();
  c.shape(module);
  std::vector<uint8_t> file = module.Build();
  c.fill(module, file);
  std::vector<uint8_t> memory = module.Map(file);
  const uint32_t fileOffset = module.Section(0).rawPointer + (kChanged - module.Section(0).virtualAddress);
  ASSERT_NE(file.at(fileOffset), 0xCC);
  memory.at(kChanged) = 0xCC;
  host_.ScriptDisasm(kBase + kChanged, {"CC", "INT3", ""});
  const std::string path = workDir_ + "\\crafted.dll";
  fixture::WriteFile(path, file);
  host_.UseScriptedProcess({kPid, {{path, kBase, memory}}, {}});

  AtTheDialog([&](ScriptedUser& user) { SearchAllModules(user); });

  // The data section is mapped executable too (the builder's default for every section), so it is
  // compared as a further code section, behind the import address table that opens it.
  const TestSection& data = module.Section(1);
  const std::string hook = Text("Hook - [0x%08X] crafted.dll+0x%X (1 byte) INT3", kBase + kChanged, kChanged);
  EXPECT_THAT(
      Messages(),
      ElementsAreArray(
          {Text("[pid: %d] [0x%X] %s", kPid, kBase, Lower(path).c_str()),
           Text("Diff - [0x%X] Mem: CC : [0x%X] File: %02X - INT3   ", kBase + kChanged, fileOffset,
                file.at(fileOffset)),
           Text("[section .s1] [0x%08X] %u bytes", kBase + data.virtualAddress, data.virtualSize - module.Iat().size),
           hook, std::string(c.line), std::string("Complete: 1 byte diff"),
           std::string("Summary - 1 module compared, 1 with changes, 1 hook, 0 outside every module")}));
  // Every Iat line goes to the log window at the address it names. (A line that names none has no
  // address to be shown at; where it goes is not checked here.)
  std::vector<HostLogLine> window = {{kBase + kChanged, 1, hook}};
  if (c.lineAddress != 0) window.push_back({c.lineAddress, 1, c.line});
  std::vector<HostLogLine> highlighted;
  for (const HostLogLine& line : host_.HostLog())
    if (line.highlight == 1 && line.address != 0) highlighted.push_back(line);
  EXPECT_THAT(highlighted, ElementsAreArray(window));
}

constexpr uint32_t kDescriptors = 0x2040;

const InputCase kInputCases[] = {
    {"DirectoryOutsideTheFile", [](PeBuilder& m) { m.Directory(kImportDirectory, kNowhere, 40); },
     [](const PeBuilder&, std::vector<uint8_t>&) {}, "Iat - import 0: import descriptor outside the file", 0},
    // One descriptor, then the one that ends the list; its lookup table's one entry names a
    // hint/name entry outside the file.
    {"ImportNameOutsideTheFile", [](PeBuilder& m) { m.Directory(kImportDirectory, kDescriptors, 40); },
     [](const PeBuilder& m, std::vector<uint8_t>& f) {
       const uint32_t lookup = 0x2080, name = 0x20A0, iat = m.Iat().rva;
       const uint32_t descriptor[5] = {lookup, 0, 0, name, iat};
       for (uint32_t i = 0; i < 10; ++i) Put32(f, DataOffset(m, kDescriptors + 4 * i), i < 5 ? descriptor[i] : 0);
       Put32(f, DataOffset(m, lookup), kNowhere);
       Put32(f, DataOffset(m, lookup + 4), 0);
       Put32(f, DataOffset(m, iat), kNowhere);
       Put32(f, DataOffset(m, iat + 4), 0);
       const char kernel32[] = "kernel32.dll";
       for (uint32_t i = 0; i < sizeof kernel32; ++i) f.at(DataOffset(m, name + i)) = static_cast<uint8_t>(kernel32[i]);
     },
     "Iat - [0x10002000] kernel32.dll: import name outside the file, not checked", kBase + 0x2000},
};

INSTANTIATE_TEST_SUITE_P(Files, TableInput, ::testing::ValuesIn(kInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
