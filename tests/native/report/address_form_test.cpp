// One table of findings written in both address forms: a 32-bit debugger's lines as they have
// always been, a 64-bit one's with every debuggee address in 16 digits; RVAs, offsets and sizes
// keep their forms in both.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/address_text.h"
#include "core/base/code_width.h"
#include "core/restore/restore_plan.h"
#include "tests/support/json_lines.h"
#include "tests/support/recording_sink.h"

namespace {

using Values = std::vector<std::pair<const char*, const char*>>;

// What one finding must produce in one address form. The line is compared whole, while only the
// listed keys of the record are read, so a row without values leaves the record unchecked.
struct Form {
  const char* line;
  Values values; // some of the record's fields
};

// One finding paired with both expectations, so that a difference between the two outputs can only
// come from the width in force when it is written.
struct Case {
  const char* what;
  Finding finding;
  Form bits32;
  Form bits64;
};

// Chooses a form for one test and gives the default back after it.
class AddressFormTest : public testing::Test {
protected:
  // The chosen width outlives the test body, so it is put back here even when an ASSERT ends the
  // test early. Otherwise a test run later in the same process would get 16-digit addresses where
  // it expects 8.
  void TearDown() override { UseTargetWidth(CodeWidth::Bits32); }
};

TEST_F(AddressFormTest, EachLineAndRecordWritesItsAddressesInTheFormChosen) {
  HookFinding hook;
  hook.address = 0x63082350;
  hook.function = "zlib1.dll!crc32";
  hook.changed = 5;
  hook.kind = "JMP";
  hook.hasDestination = true;
  // Ten hex digits, more than 32 bits hold. The 32-bit form pads to at least eight digits but must
  // not cut a longer value, so it reads 0x1234567890 there and 0x0000001234567890 in the 64-bit
  // form.
  hook.destination = 0x1234567890ull;
  hook.owner = "private RWX memory";
  hook.outside = true;
  TableFinding slot;
  slot.hasEntry = true;
  slot.address = 0x00402010;
  slot.function = "kernel32.dll!CreateFileA";
  slot.hasDestination = true;
  slot.destination = 0x00A30000;
  slot.owner = "private RWX memory";
  slot.outside = true;
  slot.hasExpected = true;
  slot.expected = 0x7C801A28;
  // No instruction and no hook count are set, which is why the expected line ends in "first
  // instruction unreadable; no hook leads here". The size 0x6000 stays hex in the line and is
  // decimal 24576 in the record, in both forms.
  MemoryFinding memory;
  memory.hasPlace = true;
  memory.address = 0x00A30000;
  memory.size = 0x6000;
  memory.type = 0x20000; // private
  memory.protect = 0x40;
  memory.allocationProtect = 0x40;
  memory.executable = true;
  auto plan = std::make_unique<RestorePlan>();
  // The values are written as little-endian bytes: 0x10001230 appears as 30 12 00 10 and
  // 0x7C801A28 as 28 1A 80 7C. The byte dump is four bytes long in both forms; only the address
  // before it widens.
  PlanValueWrite(*plan, RestoreTarget::ImportSlot, 0x63080000, 0x63096010, 0x10001230, 0x7C801A28);
  // Holds bare pointers into the plan, so the write has to be planned first and the plan must stay
  // alive until the last case is written.
  const RestoredFinding restored{plan.get(), &plan->writes[0], 4, "c:\\app\\zlib1.dll"};
  const NoteFinding opened{ScanNote::Opened};
  // clang-format off
  const Case cases[] = {
      {"a hook leading above 4 GB", hook,
       {"Hook - [0x63082350] zlib1.dll!crc32 (5 bytes) JMP -> [0x1234567890] private RWX memory",
        {{"address", "0x63082350"}, {"rva", "0x00002350"}, {"destination", "0x1234567890"}}},
       {"Hook - [0x0000000063082350] zlib1.dll!crc32 (5 bytes) JMP -> [0x0000001234567890] private RWX memory",
        {{"address", "0x0000000063082350"}, {"rva", "0x00002350"}, {"destination", "0x0000001234567890"}}}},
      {"an import slot", Finding::Iat(slot),
       {"Iat - [0x00402010] kernel32.dll!CreateFileA -> [0x00A30000] private RWX memory",
        {{"address", "0x00402010"}, {"destination", "0x00A30000"}, {"expected", "0x7C801A28"}}},
       {"Iat - [0x0000000000402010] kernel32.dll!CreateFileA -> [0x0000000000A30000] private RWX memory",
        {{"address", "0x0000000000402010"}, {"destination", "0x0000000000A30000"},
         {"expected", "0x000000007C801A28"}}}},
      {"memory outside every module", memory,
       {"Memory - [0x00A30000] 0x6000 bytes, private RWX, code, first instruction unreadable; no hook leads here",
        {{"address", "0x00A30000"}, {"size", "24576"}}},
       {"Memory - [0x0000000000A30000] 0x6000 bytes, private RWX, code, first instruction unreadable; no hook "
        "leads here",
        {{"address", "0x0000000000A30000"}, {"size", "24576"}}}},
      {"a restored slot", restored,
       {"Restored - [0x63096010] import slot, 4 bytes: 30 12 00 10 -> 28 1A 80 7C",
        {{"address", "0x63096010"}, {"base", "0x63080000"}}},
       {"Restored - [0x0000000063096010] import slot, 4 bytes: 30 12 00 10 -> 28 1A 80 7C",
        {{"address", "0x0000000063096010"}, {"base", "0x0000000063080000"}}}},
      {"a module's opening line", opened,
       {"[pid: 260] [0x63080000] c:\\app\\zlib1.dll", {}},
       {"[pid: 260] [0x0000000063080000] c:\\app\\zlib1.dll", {}}},
  };
  // clang-format on
  for (const CodeWidth form : {CodeWidth::Bits32, CodeWidth::Bits64}) {
    // Must come before the writes: the findings hold numbers, and the form is applied when the
    // sink turns them into text.
    UseTargetWidth(form);
    RecordingSink sink;
    // The base also yields the record's RVA: 0x63082350 - 0x63080000 = 0x2350, written as
    // 0x00002350 in both forms.
    sink.scope.module = {260, 0x63080000, "c:\\app\\zlib1.dll"};
    for (const Case& c : cases) {
      const Form& expected = form == CodeWidth::Bits32 ? c.bits32 : c.bits64;
      SCOPED_TRACE(std::string(c.what) + (form == CodeWidth::Bits32 ? ", 32-bit" : ", 64-bit"));
      // The sink gathers the lines of all cases of this pass, so the case's first line is the one
      // at the old size.
      const size_t before = sink.lines.size();
      sink.Write(c.finding);
      // Stops the test if nothing was written, since the next check would index past the end.
      ASSERT_GT(sink.lines.size(), before);
      EXPECT_EQ(sink.lines[before], expected.line);
      // The opening line has no values to look up, and its record text is not parsed.
      if (expected.values.empty()) continue;
      const std::vector<JsonLine> read = ReadJsonLines(sink.records.back());
      ASSERT_EQ(read.size(), 1u);
      EXPECT_EQ(read[0].error, "");
      // Values are compared as text, so digit count and letter case matter, not just the number.
      for (const auto& [key, value] : expected.values) EXPECT_EQ(read[0].Value(key), value) << key;
    }
  }
}

// In the 32-bit form the three spellings differ: 0x0040100A is padded to eight digits, plain
// without leading zeros, and bare without the prefix too. In the 64-bit form all three give the
// same 16 digits with prefix. Zero must still leave one digit, "0x0" or "0".
TEST_F(AddressFormTest, TheTwoFormsOfAnAddress) {
  const struct {
    CodeWidth form;
    uint64_t address;
    const char* padded;
    const char* plain;
    const char* bare;
  } cases[] = {
      {CodeWidth::Bits32, 0x0040100A, "0x0040100A", "0x40100A", "40100A"},
      {CodeWidth::Bits32, 0, "0x00000000", "0x0", "0"},
      {CodeWidth::Bits64, 0x0040100A, "0x000000000040100A", "0x000000000040100A", "0x000000000040100A"},
      {CodeWidth::Bits64, 0x00007FF812345678ull, "0x00007FF812345678", "0x00007FF812345678", "0x00007FF812345678"},
      {CodeWidth::Bits64, UINT64_MAX, "0xFFFFFFFFFFFFFFFF", "0xFFFFFFFFFFFFFFFF", "0xFFFFFFFFFFFFFFFF"},
  };
  for (const auto& c : cases) {
    // Set on each row because the table mixes both widths; the fixture restores the default after
    // the last one.
    UseTargetWidth(c.form);
    EXPECT_STREQ(AddressText::Padded(c.address).text, c.padded);
    EXPECT_STREQ(AddressText::Plain(c.address).text, c.plain);
    EXPECT_STREQ(AddressText::Bare(c.address).text, c.bare);
  }
}

} // namespace
