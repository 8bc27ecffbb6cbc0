// The walk of the debuggee's memory after an all-modules hook search, on the real debuggee: each
// kind of code it puts where no listed module accounts for it (a DLL mapped by hand, the same with
// its headers erased, in memory of their own protections or one RWX allocation, a DLL unlinked
// from its loader list, a thread in memory of its own, its code at the start or behind zeros) gets its
// Memory line, with the hooks that lead there, in the log, in the log window at its address and in
// the report; an ordinary process gets none, and a search of one module does not walk.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/fixtures/compare_fixture.h"
#include "tests/e2e/helpers/expected_findings.h"
#include "tests/support/json_check.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using standin::DebuggeeReport;
using standin::HostLogLine;
using standin::ScriptedUser;

bool IsMemoryLine(const std::string& text) { return text.rfind("Memory - ", 0) == 0; }

// The Memory line the walk gives the implant, as the debuggee reported it.
std::string ExpectedLine(const DebuggeeReport& report, const DebuggeeReport::Implant& implant) {
  std::string line = Text("Memory - [0x%08X] 0x%X bytes, ", implant.base, implant.size);
  if (implant.kind == "handmap")
    line += Text("private RWX, PE image \"handmap.dll\" (not in the module list), entry point 0x%08X, %u sections",
                 implant.entry, implant.sections);
  else if (implant.kind == "erased")
    line += Text("private RX, PE image at 0x%08X, headers erased (not in the module list)", implant.image);
  else if (implant.kind == "rwxerased")
    line += "private RWX, PE image, headers erased (not in the module list)";
  else if (implant.kind == "unlinked")
    line += "mapped image of " + Lower(implant.path) + " (not in the module list)";
  else if (implant.kind == "zerothread")
    line += Text("private RWX, code, first instruction at 0x%08X+0x%X NOP", implant.base, implant.image - implant.base);
  else
    line += "private RWX, code, first instruction NOP";
  return line + LeadHere(LeadingInto(report, implant.base, implant.size));
}

// Some fields of the implant's record, as "key=value" texts.
std::vector<std::string> ExpectedFields(const DebuggeeReport& report, const DebuggeeReport::Implant& implant) {
  std::vector<std::string> fields = {Text("address=0x%08X", implant.base), Text("size=%u", implant.size),
                                     Text("hooks=%u", LeadingInto(report, implant.base, implant.size))};
  if (implant.kind == "handmap")
    for (const std::string& field :
         {std::string("type=private"), std::string("protection=RWX"), std::string("content=pe_image"),
          std::string("name=handmap.dll"), Text("image_base=0x%08X", implant.image),
          Text("entry_point=0x%08X", implant.entry), Text("sections=%u", implant.sections)})
      fields.push_back(field);
  else if (implant.kind == "erased")
    for (const std::string& field : {std::string("type=private"), std::string("protection=RX"),
                                     std::string("allocation_protection=RW"), std::string("content=headers_erased"),
                                     Text("image_base=0x%08X", implant.image), std::string("sections=<missing>")})
      fields.push_back(field);
  else if (implant.kind == "rwxerased")
    for (const std::string& field : {std::string("type=private"), std::string("protection=RWX"),
                                     std::string("allocation_protection=RWX"), std::string("content=headers_erased"),
                                     Text("image_base=0x%08X", implant.image), std::string("sections=<missing>")})
      fields.push_back(field);
  else if (implant.kind == "zerothread")
    for (const std::string& field :
         {std::string("type=private"), std::string("protection=RWX"), std::string("content=code"),
          std::string("instruction=NOP"), Text("instruction_address=0x%08X", implant.image)})
      fields.push_back(field);
  else if (implant.kind == "unlinked")
    for (const std::string& field :
         {std::string("type=image"), std::string("content=mapped_image"), "path=" + Lower(implant.path)})
      fields.push_back(field);
  else
    for (const char* field : {"type=private", "protection=RWX", "content=code", "instruction=NOP"})
      fields.push_back(field);
  return fields;
}

std::vector<std::string> FieldsOf(const JsonLine& record, const std::vector<std::string>& expected) {
  std::vector<std::string> fields;
  for (const std::string& field : expected) {
    const std::string key = field.substr(0, field.find('='));
    fields.push_back(key + "=" + record.Value(key));
  }
  return fields;
}

class MemoryWalk : public CompareTest {
protected:
  void SetUp() override {
    CompareTest::SetUp();
    DeleteFileA(ReportPath().c_str());
  }

  std::string ReportPath() const { return workDir_ + "\\Driftwarden.jsonl"; }

  void SearchEveryModule(const std::string& flags) {
    host_.StartDebuggee(std::string(TEST_DEBUGGEE) + " " + flags);
    AtTheDialog([&](ScriptedUser& user) { SearchAllModules(user); });
  }

  std::vector<std::string> MemoryLines() const {
    std::vector<std::string> lines;
    for (const std::string& message : Messages())
      if (IsMemoryLine(message)) lines.push_back(message);
    return lines;
  }

  std::vector<HostLogLine> MemoryLinesInTheLogWindow() const {
    std::vector<HostLogLine> lines;
    for (const HostLogLine& line : host_.HostLog())
      if (IsMemoryLine(line.text)) lines.push_back(line);
    return lines;
  }

  std::vector<JsonLine> Records(const std::string& kind) const {
    std::vector<JsonLine> records;
    const std::string text = ReadFileText(ReportPath());
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const JsonLine record = ReadRecordLine(text.substr(at, end - at + 1));
      EXPECT_EQ(record.error, "") << text.substr(at, end - at);
      if (record.Value("record") == kind) records.push_back(record);
    }
    return records;
  }

  // The implants, ascending, as the walk goes.
  std::vector<DebuggeeReport::Implant> Implants() const {
    std::vector<DebuggeeReport::Implant> implants = host_.Debuggee().implants;
    std::sort(implants.begin(), implants.end(), [](const auto& a, const auto& b) { return a.base < b.base; });
    return implants;
  }

  // Each implant's line in the log and in the log window, its record, and their count in the
  // summary.
  void ExpectEachImplantReported() {
    const DebuggeeReport& report = host_.Debuggee();
    std::vector<std::string> lines;
    std::vector<HostLogLine> window;
    for (const DebuggeeReport::Implant& implant : Implants()) {
      lines.push_back(ExpectedLine(report, implant));
      window.push_back({implant.base, 1, lines.back()});
    }
    EXPECT_THAT(MemoryLines(), ElementsAreArray(lines));
    EXPECT_THAT(MemoryLinesInTheLogWindow(), ElementsAreArray(window));
    const std::vector<std::string> messages = Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_THAT(messages.back(), MatchesRegex(Text("Summary - .*, %u memory regions? outside every module",
                                                   static_cast<unsigned>(lines.size()))));
    const std::vector<JsonLine> records = Records("memory");
    ASSERT_EQ(records.size(), lines.size());
    for (size_t i = 0; i < records.size(); ++i) {
      const std::vector<std::string> expected = ExpectedFields(report, Implants()[i]);
      EXPECT_THAT(FieldsOf(records[i], expected), ElementsAreArray(expected));
    }
    const std::vector<JsonLine> summary = Records("summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].Value("memory_regions"), std::to_string(lines.size()));
  }
};

struct ImplantCase {
  const char* name;
  const char* flags;
  const char* kind;
  uint32_t hooks; // leading into it
};

void PrintTo(const ImplantCase& c, std::ostream* out) { *out << c.name; }

class EachImplant : public MemoryWalk, public ::testing::WithParamInterface<ImplantCase> {};

TEST_P(EachImplant, HasItsMemoryLineAndRecord) {
  const ImplantCase& c = GetParam();
  SearchEveryModule(c.flags);
  const DebuggeeReport& report = host_.Debuggee();
  ASSERT_EQ(report.implants.size(), 1u);
  ASSERT_EQ(report.implants[0].kind, c.kind);
  ASSERT_EQ(LeadingInto(report, report.implants[0].base, report.implants[0].size), c.hooks);
  ExpectEachImplantReported();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EachImplant,
    ::testing::Values(
        ImplantCase{"MappedByHand", "--map-by-hand --jump-into deflate handmap --jump-into inflate handmap", "handmap",
                    2},
        ImplantCase{"HeadersErased", "--map-by-hand-erased --jump-into inflate erased", "erased", 1},
        ImplantCase{"HeadersErasedInOneRwxAllocation", "--map-by-hand-rwx-erased --jump-into inflate rwxerased",
                    "rwxerased", 1},
        ImplantCase{"Unlinked", "--unlink --jump-into crc32 unlinked", "unlinked", 1},
        ImplantCase{"ThreadInRwxMemory", "--rwx-thread --jump-into compress2 thread --jump-into deflate thread",
                    "thread", 2},
        ImplantCase{"ThreadNoHookLeadsTo", "--rwx-thread", "thread", 0},
        ImplantCase{"ThreadPastZeros", "--rwx-thread-past-zeros --jump-into compress2 zerothread", "zerothread", 1}),
    [](const ::testing::TestParamInfo<ImplantCase>& info) { return std::string(info.param.name); });

// All at once, each listed once, in the order of their addresses.
TEST_F(MemoryWalk, EveryImplantAtOnce) {
  SearchEveryModule(
      "--map-by-hand --map-by-hand-erased --unlink --rwx-thread --jump-into deflate handmap "
      "--jump-into inflate erased --jump-into crc32 unlinked --jump-into compress2 thread "
      "--jump-into adler32 thread");
  ASSERT_EQ(host_.Debuggee().implants.size(), 4u);
  ExpectEachImplantReported();
}

// The debuggee as it starts, and with 18 more DLLs of the system (36 modules): Wine makes no
// executable memory outside its modules there, so the walk finds nothing.
class Ordinary : public MemoryWalk, public ::testing::WithParamInterface<const char*> {};

TEST_P(Ordinary, ProcessHasNoMemoryLine) {
  SearchEveryModule(GetParam());
  EXPECT_THAT(MemoryLines(), IsEmpty());
  const std::vector<std::string> messages = Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_THAT(
      messages.back(),
      MatchesRegex("Summary - \\d+ modules compared, \\d+ with changes, \\d+ hooks?, \\d+ outside every module"));
  EXPECT_THAT(Records("memory"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Debuggee, Ordinary, ::testing::Values("", "--load-system-dlls"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param[0] == '\0' ? "AsItStarts" : "WithSystemDlls");
                         });

TEST_F(MemoryWalk, ASearchOfOneModuleDoesNotWalk) {
  host_.StartDebuggee(std::string(TEST_DEBUGGEE) + " --rwx-thread --jump-into compress2 thread");
  AtTheDialog([&](ScriptedUser& user) { SearchHook(user, "zlib1"); });
  const std::vector<std::string> messages = Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_THAT(messages.back(), MatchesRegex("Complete: \\d+ byte diff"));
  EXPECT_THAT(MemoryLines(), IsEmpty());
  EXPECT_THAT(Records("memory"), IsEmpty());
}

} // namespace
