// What the scan finds, in both hosts from one table of cases: the plug-in in the OllyDbg stand-in
// (driven through its scan dialog) and in the x32dbg stand-in (through its commands) writes the
// same lines for the same debuggee, with the instruction texts each host's disassembler gives.
#include <windows.h>

#include <functional>

#include "tests/e2e/fixtures/hosts_fixture.h"
#include "tests/e2e/fixtures/scan_fixture.h"
#include "tests/e2e/helpers/expected_findings.h"
#include "tests/e2e/helpers/process_snapshot.h"
#include "tests/e2e/hosts/host_under_test.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class BothHosts;
// A case's checks of the log's messages (and of the findings shown, through the test).
using Check = std::function<void(BothHosts& test, const std::vector<std::string>& messages)>;

// What a case starts and runs in the host, and what it then checks.
struct Case {
  const char* name;
  const char* flags; // the debuggee's
  std::function<void(HostUnderTest& host)> run;
  Check check;
};

void PrintTo(const Case& scenario, std::ostream* out) { *out << scenario.name; }

class BothHosts : public WithHostAnd<HostsTest, Case> {
public:
  HostUnderTest& Host() { return *host_; }
  const standin::DebuggeeReport& Debuggee() { return host_->Debuggee(); }
  uint32_t Pid() { return Debuggee().processId; }

  std::string ZlibLine() {
    return OpenedLine(Pid(), Debuggee().moduleBase, Debuggee().modulePath);
  }
  std::string Lookup(const char* text) { return LookupLine(text, Pid(), Debuggee().moduleBase); }
};

// The lines of a hook search of zlib1 alone.
std::vector<std::string> ZlibSearch(BothHosts& test, const PatchFindings& findings) {
  std::vector<std::string> lines = {test.Lookup("zlib1"), test.ZlibLine()};
  const std::vector<std::string> found = findings.Lines();
  lines.insert(lines.end(), found.begin(), found.end());
  return lines;
}

void ChecksTheHookSearch(BothHosts& test, const std::vector<std::string>& messages) {
  const PatchFindings findings = ExpectPatchFindings(test.Debuggee());
  ASSERT_GT(findings.hooks, 0u);
  EXPECT_THAT(messages, ElementsAreArray(ZlibSearch(test, findings)));
  EXPECT_THAT(test.Host().FindingsShown(), ElementsAreArray(findings.ExplainedTexts()));
}

void ChecksEveryModule(BothHosts& test, const std::vector<std::string>& messages) {
  const PatchFindings findings = ExpectPatchFindings(test.Debuggee());
  std::vector<std::string> zlib = {test.ZlibLine()};
  const std::vector<std::string> found = findings.Lines();
  zlib.insert(zlib.end(), found.begin(), found.end());
  EXPECT_THAT(MessagesOfModule(messages, test.ZlibLine()), ElementsAreArray(zlib));
  const auto modules = static_cast<uint32_t>(ModulesOf(test.Pid()).size());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), SummaryLine(modules, 1, findings.hooks, findings.outside));
  EXPECT_THAT(test.Host().FindingsShown(), ElementsAreArray(findings.ExplainedTexts()));
}

// Each Xor line names an XOR the host shows at its address, in the module's code.
void ChecksTheXorSweep(BothHosts& test, const std::vector<std::string>& messages) {
  ASSERT_GT(messages.size(), 2u) << "no Xor line";
  EXPECT_EQ(messages[0], test.Lookup("zlib1"));
  EXPECT_EQ(messages[1], test.ZlibLine());
  for (size_t i = 2; i < messages.size(); ++i) {
    unsigned long long address = 0;
    ASSERT_EQ(std::sscanf(messages[i].c_str(), "Xor - [0x%llX]", &address), 1) << messages[i];
    const Instruction shown = DisassembleInHost(address);
    EXPECT_EQ(messages[i], Text("Xor - [%s] %s   %s", ExpectedPlainAddress(address).c_str(), shown.result.c_str(),
                                shown.comment.c_str()));
    uint8_t opcode = 0;
    ASSERT_TRUE(ReadInHost(&opcode, address, 1));
    EXPECT_TRUE(opcode >= 0x30 && opcode <= 0x35 && opcode != 0x33) << messages[i];
  }
}

// Every patch written back from the file, and the search after it finds zlib1 clean.
void ChecksTheRestore(BothHosts& test, const std::vector<std::string>& messages) {
  const auto restore = std::find_if(messages.begin(), messages.end(),
                                    [](const std::string& m) { return m.rfind("Restore - ", 0) == 0; });
  ASSERT_NE(restore, messages.end()) << "no Restore line";
  EXPECT_NE(restore->find(" written, 0 failed"), std::string::npos) << *restore;
  for (const standin::DebuggeeReport::Patch& patch : test.Debuggee().patches) {
    std::vector<uint8_t> now(patch.before.size());
    ASSERT_TRUE(ReadInHost(now.data(), patch.address, static_cast<uint32_t>(now.size())));
    EXPECT_EQ(now, patch.before) << "at " << ExpectedAddress(patch.address);
  }
  const std::vector<std::string> after(restore + 1, messages.end());
  EXPECT_THAT(after, ElementsAreArray({test.Lookup("zlib1"), test.ZlibLine(), std::string("Complete: 0 byte diff")}));
}

void ChecksACleanSearch(BothHosts& test, const std::vector<std::string>& messages) {
  EXPECT_THAT(messages, ElementsAreArray({test.Lookup("zlib1"), test.ZlibLine(), std::string("Complete: 0 byte diff")}));
  EXPECT_THAT(test.Host().FindingsShown(), IsEmpty());
}

// A redirected import slot of the program, a changed export entry and a jump into the debuggee's
// own memory: the Iat and Eat lines in their modules' parts, the Memory lines of that memory with
// the host's disassembly of their first instructions, all of them shown at their addresses.
void ChecksTablesAndOwnMemory(BothHosts& test, const std::vector<std::string>& messages) {
  const standin::DebuggeeReport& debuggee = test.Debuggee();
  ASSERT_EQ(debuggee.importSlots.size(), 1u);
  ASSERT_EQ(debuggee.exportEntries.size(), 1u);
  const standin::DebuggeeReport::ImportSlot& slot = debuggee.importSlots[0];
  const standin::DebuggeeReport::ExportEntry& entry = debuggee.exportEntries[0];
  bool outside = false;
  const std::string iat = Text("Iat - [%s] %s -> [%s] %s", ExpectedAddress(slot.slot).c_str(), slot.import.c_str(),
                               ExpectedAddress(slot.after).c_str(), OwnerOf(test.Pid(), slot.after, &outside).c_str());
  const std::string eat =
      Text("Eat - [%s] zlib1.dll!zlibVersion -> [%s] %s", ExpectedAddress(entry.entry).c_str(),
           ExpectedAddress(entry.destination).c_str(), OwnerOf(test.Pid(), entry.destination, &outside).c_str());
  const SnapshotModule program = ModulesOf(test.Pid()).front();
  const std::vector<std::string> programPart =
      MessagesOfModule(messages, OpenedLine(test.Pid(), program.base, program.path));
  EXPECT_THAT(programPart, ::testing::Contains(iat));
  EXPECT_THAT(MessagesOfModule(messages, test.ZlibLine()), ::testing::Contains(eat));
  std::vector<std::string> memory;
  std::copy_if(messages.begin(), messages.end(), std::back_inserter(memory),
               [](const std::string& m) { return m.rfind("Memory - ", 0) == 0; });
  const std::vector<std::string> own = OwnMemoryLines(debuggee);
  ASSERT_FALSE(own.empty());
  EXPECT_THAT(memory, ElementsAreArray(own));
  const std::vector<std::string> shown = test.Host().FindingsShown();
  for (const std::string& line : own) EXPECT_THAT(shown, ::testing::Contains(line));
  EXPECT_THAT(shown, ::testing::Contains(iat));
  EXPECT_THAT(shown, ::testing::Contains(eat));
}

// zlib1.dll listed a page above where it lies: its line says so, nothing in it is compared, and
// the restore writes nothing back over its hook.
void ChecksAForgedEntry(BothHosts& test, const std::vector<std::string>& messages) {
  const standin::DebuggeeReport& debuggee = test.Debuggee();
  ASSERT_EQ(debuggee.listedEntries.size(), 1u);
  const standin::DebuggeeReport::ListedEntry& entry = debuggee.listedEntries[0];
  const std::string skip =
      Text("[pid: %u] [%s] %s, no image is mapped at the base: it lies inside the image at %s, skip", test.Pid(),
           ExpectedPlainAddress(entry.base).c_str(), Lower(entry.path).c_str(), ExpectedAddress(entry.image).c_str());
  EXPECT_THAT(messages, ::testing::Contains(skip));
  for (const std::string& line : messages)
    for (const char* finding : {"Diff - ", "Hook - ", "Zero - ", "Iat - ", "Eat - ", "Header - ", "Restored - "})
      EXPECT_NE(line.rfind(finding, 0), 0u) << line;
  for (const standin::DebuggeeReport::Patch& patch : debuggee.patches) {
    std::vector<uint8_t> now(patch.after.size());
    ASSERT_TRUE(ReadInHost(now.data(), patch.address, static_cast<uint32_t>(now.size())));
    EXPECT_EQ(now, patch.after) << "written at " << ExpectedAddress(patch.address);
  }
}

const Case kCases[] = {
    {"HookSearch", " --jump crc32 --poke adler32+3", [](HostUnderTest& host) { host.SearchHook("zlib1"); },
     ChecksTheHookSearch},
    {"EveryModule", " --jump crc32 --poke adler32+3", [](HostUnderTest& host) { host.SearchHook(""); },
     ChecksEveryModule},
    {"XorSweep", "", [](HostUnderTest& host) { host.Xor("zlib1"); }, ChecksTheXorSweep},
    {"Restore", " --jump crc32 --poke adler32+3",
     [](HostUnderTest& host) {
       host.Restore();
       host.SearchHook("zlib1");
     },
     ChecksTheRestore},
    {"CleanSearch", "", [](HostUnderTest& host) { host.SearchHook("zlib1"); }, ChecksACleanSearch},
    {"TablesAndOwnMemory", " --iat-own IsDebuggerPresent --eat zlibVersion --push-ret inflate",
     [](HostUnderTest& host) { host.SearchHook(""); }, ChecksTablesAndOwnMemory},
    {"ForgedEntry", " --jump crc32 --list-base zlib1.dll 0x1000", [](HostUnderTest& host) { host.Restore(); },
     ChecksAForgedEntry},
};

TEST_P(BothHosts, FindWhatTheDebuggeeDid) {
  const Case& scenario = TheCase();
  host_->StartDebuggee(std::string(TEST_DEBUGGEE) + scenario.flags);
  InTheHost(scenario.run);
  scenario.check(*this, Messages());
}

INSTANTIATE_TEST_SUITE_P(Cases, BothHosts, ::testing::Combine(BothHostKinds(), ::testing::ValuesIn(kCases)),
                         [](const auto& info) {
                           return HostName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

} // namespace
