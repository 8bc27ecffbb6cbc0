// The walk of the debuggee's memory after an all-modules hook search, on the real debuggee: each
// kind of code it puts where no listed module accounts for it (a DLL mapped by hand, the same with
// its headers erased, in memory of their own protections or one RWX allocation, a DLL unlinked
// from its loader list, a thread in memory of its own, its code at the start or behind zeros) gets its
// Memory line, with the hooks that lead there, in the log, at its address where the host shows
// findings (OllyDbg's log window, x32dbg's reference views) and in the report; an ordinary process
// gets none, and a search of one module does not walk. Each runs against both hosts.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/fixtures/compare_fixture.h"
#include "tests/e2e/fixtures/hosts_fixture.h"
#include "tests/e2e/helpers/expected_findings.h"
#include "tests/e2e/helpers/report_file.h"
#include "tests/support/json_check.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using standin::DebuggeeReport;

bool IsMemoryLine(const std::string& text) { return text.rfind("Memory - ", 0) == 0; }

// Where the code of a code implant starts: past the zeros, if it has them.
uint64_t FirstCode(const DebuggeeReport::Implant& implant) {
  return implant.kind == "zerothread" ? implant.image : implant.base;
}

// The Memory line the walk gives the implant, as the debuggee reported it, a code implant's first
// instruction as the host disassembles it.
std::string ExpectedLine(const DebuggeeReport& report, const DebuggeeReport::Implant& implant,
                         const std::string& instruction) {
  std::string line = Text("Memory - [%s] 0x%X bytes, ", ExpectedAddress(implant.base).c_str(), implant.size);
  if (implant.kind == "handmap")
    line += Text("private RWX, PE image \"handmap.dll\" (not in the module list), entry point %s, %u sections",
                 ExpectedAddress(implant.entry).c_str(), implant.sections);
  else if (implant.kind == "erased")
    line += Text("private RX, PE image at %s, headers erased (not in the module list)",
                 ExpectedAddress(implant.image).c_str());
  else if (implant.kind == "rwxerased")
    line += "private RWX, PE image, headers erased (not in the module list)";
  else if (implant.kind == "unlinked")
    line += "mapped image of " + Lower(implant.path) + " (not in the module list)";
  else if (implant.kind == "zerothread")
    line += Text("private RWX, code, first instruction at %s+0x%X %s", ExpectedAddress(implant.base).c_str(),
                 static_cast<uint32_t>(implant.image - implant.base), instruction.c_str());
  else
    line += "private RWX, code, first instruction " + instruction;
  return line + LeadHere(LeadingInto(report, implant.base, implant.size));
}

// Some fields of the implant's record, as "key=value" texts.
std::vector<std::string> ExpectedFields(const DebuggeeReport& report, const DebuggeeReport::Implant& implant,
                                        const std::string& instruction) {
  std::vector<std::string> fields = {"address=" + ExpectedAddress(implant.base), Text("size=%u", implant.size),
                                     Text("hooks=%u", LeadingInto(report, implant.base, implant.size))};
  if (implant.kind == "handmap")
    for (const std::string& field :
         {std::string("type=private"), std::string("protection=RWX"), std::string("content=pe_image"),
          std::string("name=handmap.dll"), "image_base=" + ExpectedAddress(implant.image),
          "entry_point=" + ExpectedAddress(implant.entry), Text("sections=%u", implant.sections)})
      fields.push_back(field);
  else if (implant.kind == "erased")
    for (const std::string& field : {std::string("type=private"), std::string("protection=RX"),
                                     std::string("allocation_protection=RW"), std::string("content=headers_erased"),
                                     "image_base=" + ExpectedAddress(implant.image), std::string("sections=<missing>")})
      fields.push_back(field);
  else if (implant.kind == "rwxerased")
    for (const std::string& field : {std::string("type=private"), std::string("protection=RWX"),
                                     std::string("allocation_protection=RWX"), std::string("content=headers_erased"),
                                     "image_base=" + ExpectedAddress(implant.image), std::string("sections=<missing>")})
      fields.push_back(field);
  else if (implant.kind == "zerothread")
    for (const std::string& field :
         {std::string("type=private"), std::string("protection=RWX"), std::string("content=code"),
          "instruction=" + instruction, "instruction_address=" + ExpectedAddress(implant.image)})
      fields.push_back(field);
  else if (implant.kind == "unlinked")
    for (const std::string& field :
         {std::string("type=image"), std::string("content=mapped_image"), "path=" + Lower(implant.path)})
      fields.push_back(field);
  else
    for (const std::string& field : {std::string("type=private"), std::string("protection=RWX"),
                                     std::string("content=code"), "instruction=" + instruction})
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

std::vector<std::string> MemoryLinesOf(const std::vector<std::string>& messages) {
  std::vector<std::string> lines;
  for (const std::string& message : messages)
    if (IsMemoryLine(message)) lines.push_back(message);
  return lines;
}

class MemoryWalk : public HostsTest {
protected:
  void SearchEveryModule(const std::string& flags) {
    host_->StartDebuggee(std::string(TEST_DEBUGGEE) + " " + flags);
    InTheHost([](HostUnderTest& host) { host.SearchHook(""); });
  }

  std::vector<ShownLine> MemoryLinesShown() const {
    std::vector<ShownLine> lines;
    for (const ShownLine& line : host_->LinesShown())
      if (IsMemoryLine(line.text)) lines.push_back(line);
    return lines;
  }

  // No Memory line in the log, none shown, no memory record.
  void ExpectNoMemoryFinding() {
    EXPECT_THAT(MemoryLinesOf(Messages()), IsEmpty());
    EXPECT_THAT(MemoryLinesShown(), IsEmpty());
    EXPECT_THAT(ReportRecords(ReportPath(), "memory"), IsEmpty());
  }

  // The implants, ascending, as the walk goes.
  std::vector<DebuggeeReport::Implant> Implants() const {
    std::vector<DebuggeeReport::Implant> implants = host_->Debuggee().implants;
    std::sort(implants.begin(), implants.end(), [](const auto& a, const auto& b) { return a.base < b.base; });
    return implants;
  }

  // The host's text of a code implant's first instruction, which the debuggee made a NOP: OllyDbg
  // writes it in capitals, x32dbg in small letters. Other implants have none ("").
  std::string FirstInstruction(const DebuggeeReport::Implant& implant) {
    if (implant.kind != "thread" && implant.kind != "zerothread") return "";
    const std::string instruction = host_->Disassemble(FirstCode(implant)).result;
    EXPECT_EQ(Lower(instruction), "nop") << "at " << ExpectedAddress(FirstCode(implant));
    return instruction;
  }

  // Each implant's line in the log and where the host shows it, its record, and their count in
  // the summary.
  void ExpectEachImplantReported() {
    const DebuggeeReport& report = host_->Debuggee();
    std::vector<std::string> lines;
    std::vector<std::string> instructions;
    std::vector<ShownLine> shown;
    for (const DebuggeeReport::Implant& implant : Implants()) {
      instructions.push_back(FirstInstruction(implant));
      lines.push_back(ExpectedLine(report, implant, instructions.back()));
      shown.push_back({implant.base, lines.back()});
    }
    const std::vector<std::string> messages = Messages();
    EXPECT_THAT(MemoryLinesOf(messages), ElementsAreArray(lines));
    EXPECT_THAT(MemoryLinesShown(), ElementsAreArray(shown));
    ASSERT_FALSE(messages.empty());
    EXPECT_THAT(messages.back(), MatchesRegex(Text("Summary - .*, %u memory regions? outside every module",
                                                   static_cast<unsigned>(lines.size()))));
    const std::vector<JsonLine> records = ReportRecords(ReportPath(), "memory");
    ASSERT_EQ(records.size(), lines.size());
    for (size_t i = 0; i < records.size(); ++i) {
      const std::vector<std::string> expected = ExpectedFields(report, Implants()[i], instructions[i]);
      EXPECT_THAT(FieldsOf(records[i], expected), ElementsAreArray(expected));
    }
    const std::vector<JsonLine> summary = ReportRecords(ReportPath(), "summary");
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

using EachImplant = WithHostAnd<MemoryWalk, ImplantCase>;

TEST_P(EachImplant, HasItsMemoryLineAndRecord) {
  const ImplantCase& c = TheCase();
  SearchEveryModule(c.flags);
  const DebuggeeReport& report = host_->Debuggee();
  ASSERT_EQ(report.implants.size(), 1u);
  ASSERT_EQ(report.implants[0].kind, c.kind);
  ASSERT_EQ(LeadingInto(report, report.implants[0].base, report.implants[0].size), c.hooks);
  ExpectEachImplantReported();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EachImplant,
    ::testing::Combine(BothHostKinds(), ::testing::Values(
        ImplantCase{"MappedByHand", "--map-by-hand --jump-into deflate handmap --jump-into inflate handmap", "handmap",
                    2},
        ImplantCase{"HeadersErased", "--map-by-hand-erased --jump-into inflate erased", "erased", 1},
        ImplantCase{"HeadersErasedInOneRwxAllocation", "--map-by-hand-rwx-erased --jump-into inflate rwxerased",
                    "rwxerased", 1},
        ImplantCase{"Unlinked", "--unlink --jump-into crc32 unlinked", "unlinked", 1},
        ImplantCase{"ThreadInRwxMemory", "--rwx-thread --jump-into compress2 thread --jump-into deflate thread",
                    "thread", 2},
        ImplantCase{"ThreadNoHookLeadsTo", "--rwx-thread", "thread", 0},
        ImplantCase{"ThreadPastZeros", "--rwx-thread-past-zeros --jump-into compress2 zerothread", "zerothread", 1})),
    [](const auto& info) { return HostName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name; });

using EveryImplant = WithHost<MemoryWalk>;

// All at once, each listed once, in the order of their addresses.
TEST_P(EveryImplant, AtOnce) {
  SearchEveryModule(
      "--map-by-hand --map-by-hand-erased --unlink --rwx-thread --jump-into deflate handmap "
      "--jump-into inflate erased --jump-into crc32 unlinked --jump-into compress2 thread "
      "--jump-into adler32 thread");
  ASSERT_EQ(host_->Debuggee().implants.size(), 4u);
  ExpectEachImplantReported();
}

INSTANTIATE_TEST_SUITE_P(Hosts, EveryImplant, BothHostKinds(), HostTestName);

// The debuggee as it starts, and with 18 more DLLs of the system (36 modules): Wine makes no
// executable memory outside its modules there, so the walk finds nothing.
using Ordinary = WithHostAnd<MemoryWalk, const char*>;

TEST_P(Ordinary, ProcessHasNoMemoryLine) {
  SearchEveryModule(TheCase());
  ExpectNoMemoryFinding();
  const std::vector<std::string> messages = Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_THAT(
      messages.back(),
      MatchesRegex("Summary - \\d+ modules compared, \\d+ with changes, \\d+ hooks?, \\d+ outside every module"));
}

INSTANTIATE_TEST_SUITE_P(Debuggee, Ordinary,
                         ::testing::Combine(BothHostKinds(), ::testing::Values("", "--load-system-dlls")),
                         [](const auto& info) {
                           return HostName(std::get<0>(info.param)) + "_" +
                                  (std::get<1>(info.param)[0] == '\0' ? "AsItStarts" : "WithSystemDlls");
                         });

using SearchOfOneModule = WithHost<MemoryWalk>;

TEST_P(SearchOfOneModule, DoesNotWalk) {
  host_->StartDebuggee(std::string(TEST_DEBUGGEE) + " --rwx-thread --jump-into compress2 thread");
  InTheHost([](HostUnderTest& host) { host.SearchHook("zlib1"); });
  const std::vector<std::string> messages = Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_THAT(messages.back(), MatchesRegex("Complete: \\d+ byte diff"));
  ExpectNoMemoryFinding();
}

INSTANTIATE_TEST_SUITE_P(Hosts, SearchOfOneModule, BothHostKinds(), HostTestName);

} // namespace
