// The hook search on modules loaded away from their preferred base: the file is relocated as the
// loader relocated the module before it is compared, and a malformed relocation table is reported
// without stopping the comparison.
#include <algorithm>

#include "compare_fixture.h"
#include "pe_file.h"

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
  const uint32_t value = fixture::Get32(file.Bytes(), file.FileOffset(fields.front())) + delta;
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

  std::vector<std::string> expected = Opening(debuggee);
  uint32_t total = 0;
  std::vector<DebuggeeReport::Patch> patches = debuggee.patches;
  std::sort(patches.begin(), patches.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
  for (const DebuggeeReport::Patch& patch : patches) {
    const uint32_t rva = patch.address - debuggee.moduleBase;
    const uint8_t fileByte = RelocatedFileByte(file, rva, delta);
    ASSERT_EQ(fileByte, patch.before[0]) << "the loader relocated the module as its file says";
    const Instruction shown = DisassembleInHost(patch.address);
    expected.push_back(Text("Diff - [0x%X] Mem: %02X : [0x%X] File: %02X - %s   %s", patch.address,
                            patch.after[0], file.FileOffset(rva), fileByte, shown.result.c_str(),
                            shown.comment.c_str()));
    total += shown.length;
  }
  ASSERT_NE(RelocatedFileByte(file, poked + pokeOffset, delta), file.Bytes().at(file.FileOffset(poked + pokeOffset)))
      << "the poked byte is to be one the relocation changes";
  expected.push_back(Text("Complete: %u byte diff", total));

  EXPECT_THAT(SearchZlib(), ElementsAreArray(expected));
}

} // namespace
