// The hook search, run as a user runs it, on the real debuggee: the log lists exactly the places
// the debuggee patched in its third-party module, shown where each host shows findings, and
// nothing for clean modules; both run against both hosts. The host's own breakpoints and the
// modules it has no record of yet are OllyDbg's services, so those run in its host alone.
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>

#include "tests/e2e/fixtures/compare_fixture.h"
#include "tests/e2e/fixtures/hosts_fixture.h"
#include "tests/e2e/helpers/expected_findings.h"
#include "tests/e2e/helpers/pe_file.h"

namespace {

using ::testing::ElementsAreArray;
using fixture::PeFile;
using standin::DebuggeeReport;
using standin::ScriptedUser;

struct ModuleSeen {
  uint64_t base;
  std::string path;
};

// The module of the debuggee whose lower-cased path holds part, from a tool-help snapshot.
ModuleSeen FindInDebuggee(uint32_t pid, const std::string& part) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
  EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
  MODULEENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  ModuleSeen seen = {0, ""};
  for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
    if (Lower(entry.szExePath).find(part) != std::string::npos) {
      seen = {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(entry.modBaseAddr)), entry.szExePath};
      break;
    }
  }
  CloseHandle(snapshot);
  EXPECT_NE(seen.base, 0u) << "the debuggee has no module " << part;
  return seen;
}

// The lines one clean module of debuggee pid gives: the dialog's, the module's, and no difference.
std::vector<std::string> CleanSearch(uint32_t pid, const std::string& text, const ModuleSeen& module) {
  PeFile file(module.path);
  return {LookupLine(text, pid, module.base),
          OpenedLine(pid, module.base, module.path) + (file.IatOpensFirstSection() ? ", (system dll !)" : ""),
          "Complete: 0 byte diff"};
}

using HookSearch = WithHost<HostsTest>;

TEST_P(HookSearch, ListsExactlyThePatchedPlaces) {
  host_->StartDebuggee(std::string(TEST_DEBUGGEE) +
                       " --jump deflateEnd --poke adler32_z+6 --poke crc32_z+9 --poke inflate+0x2B");
  const DebuggeeReport& debuggee = host_->Debuggee();
  PeFile file(debuggee.modulePath);
  std::vector<DebuggeeReport::Patch> patches = debuggee.patches;
  ASSERT_EQ(patches.size(), 4u);
  std::sort(patches.begin(), patches.end(), [](const auto& a, const auto& b) { return a.address < b.address; });

  for (const DebuggeeReport::Patch& patch : patches) {
    const uint32_t rva = patch.address - debuggee.moduleBase;
    for (size_t i = 0; i < patch.before.size(); ++i)
      ASSERT_EQ(file.Bytes().at(file.FileOffset(rva + static_cast<uint32_t>(i))), patch.before[i])
          << "the module was loaded as its file";
    ASSERT_NE(patch.before[0], 0) << "a patch over a 0 byte would not be reported";
  }

  InTheHost([](HostUnderTest& host) { host.SearchHook("zlib1"); });

  // Each patch's Diff lines, then a Hook line for each: the jump with where it leads, the pokes.
  const PatchFindings findings = ExpectPatchFindings(debuggee);
  ASSERT_EQ(findings.hooks, patches.size());
  std::vector<std::string> expected = {
      LookupLine("zlib1", debuggee.processId, debuggee.moduleBase),
      OpenedLine(debuggee.processId, debuggee.moduleBase, debuggee.modulePath)};
  const std::vector<std::string> lines = findings.Lines();
  expected.insert(expected.end(), lines.begin(), lines.end());
  EXPECT_THAT(Messages(), ElementsAreArray(expected));
  // The host shows the Hook lines too, each at its address.
  std::vector<ShownLine> explained;
  for (const standin::HostLogLine& line : findings.explained) explained.push_back({line.address, line.text});
  std::vector<ShownLine> shown;
  for (const ShownLine& line : host_->LinesShown())
    if (line.address != 0) shown.push_back(line);
  EXPECT_THAT(shown, ElementsAreArray(explained));
}

TEST_P(HookSearch, CleanModulesGiveNoDifference) {
  host_->StartDebuggee(TEST_DEBUGGEE);
  const DebuggeeReport& debuggee = host_->Debuggee();
  const ModuleSeen zlib = {debuggee.moduleBase, debuggee.modulePath};
  const ModuleSeen program = FindInDebuggee(debuggee.processId, "test_debuggee.exe");
  const ModuleSeen kernel32 = FindInDebuggee(debuggee.processId, "kernel32.dll");

  InTheHost([](HostUnderTest& host) {
    host.SearchHook("zlib1");
    host.SearchHook("test_debuggee.exe");
    host.SearchHook("kernel32.dll");
  });

  const uint32_t pid = debuggee.processId;
  std::vector<std::string> expected;
  for (const auto& search : {CleanSearch(pid, "zlib1", zlib), CleanSearch(pid, "test_debuggee.exe", program),
                             CleanSearch(pid, "kernel32.dll", kernel32)})
    expected.insert(expected.end(), search.begin(), search.end());
  EXPECT_THAT(Messages(), ElementsAreArray(expected));
  EXPECT_THAT(host_->FindingsShown(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Hosts, HookSearch, BothHostKinds(), HostTestName);

// Where a case puts the host's breakpoint in zlib1.dll.
enum class BreakpointAt { Nowhere, CleanByte, Patch, FileCC };

struct BreakpointCase {
  const char* name;
  const char* patches; // the debuggee's flags
  BreakpointAt at;
};

void PrintTo(const BreakpointCase& c, std::ostream* out) { *out << c.name; }

// The rva of the first CC byte of the file's first section.
uint32_t FirstFileCC(const PeFile& file) {
  const fixture::FileSection& code = file.FirstSection();
  for (uint32_t rva = code.virtualAddress; rva < code.virtualAddress + code.rawSize; ++rva)
    if (file.Bytes().at(file.FileOffset(rva)) == 0xCC) return rva;
  ADD_FAILURE() << "the file's first section holds no CC byte";
  return 0;
}

class HostsBreakpoints : public CompareTest, public ::testing::WithParamInterface<BreakpointCase> {};

// The host's breakpoints are INT3 bytes in the debuggee that the host's read takes out. Wherever
// one stands, and wherever the debuggee wrote a CC itself, the search reports what the host reads,
// byte for byte.
TEST_P(HostsBreakpoints, SearchReadsWhatTheHostReads) {
  host_.StartDebuggee(std::string(TEST_DEBUGGEE) + " " + GetParam().patches);
  const DebuggeeReport& debuggee = host_.Debuggee();
  const uint32_t base = static_cast<uint32_t>(debuggee.moduleBase); // OllyDbg's, 32 bits
  PeFile file(debuggee.modulePath);
  ASSERT_EQ(base, file.ImageBase()) << "zlib1.dll is compared as its file, unrelocated";
  uint32_t breakpoint = 0;
  switch (GetParam().at) {
  case BreakpointAt::Nowhere: break;
  case BreakpointAt::CleanByte: breakpoint = base + file.ExportRva("compress2"); break;
  case BreakpointAt::Patch: breakpoint = static_cast<uint32_t>(debuggee.patches.at(0).address); break;
  case BreakpointAt::FileCC: breakpoint = base + FirstFileCC(file); break;
  }
  if (breakpoint != 0) host_.SetBreakpoint(breakpoint);

  AtTheDialog([&](ScriptedUser& user) { SearchHook(user, "zlib1"); });

  std::vector<std::string> expected = CleanSearch(debuggee.processId, "zlib1", {base, debuggee.modulePath});
  if (!debuggee.patches.empty()) {
    expected.pop_back();
    const std::vector<std::string> lines = ExpectPatchFindings(debuggee).Lines();
    expected.insert(expected.end(), lines.begin(), lines.end());
  }
  EXPECT_THAT(Messages(), ElementsAreArray(expected));
}

const BreakpointCase kBreakpointCases[] = {
    {"OverACleanByte", "", BreakpointAt::CleanByte},
    {"OverAByteTheFileHoldsAsCC", "", BreakpointAt::FileCC},
    {"OverAPatchedByte", "--poke adler32_z+6 --poke crc32_z+9", BreakpointAt::Patch},
    {"OverAPatchThatWritesCC", "--int3 adler32_z+6", BreakpointAt::Patch},
    {"NoneWithAPatchThatWritesCC", "--int3 adler32_z+6 --poke crc32_z+9", BreakpointAt::Nowhere},
};

INSTANTIATE_TEST_SUITE_P(Cases, HostsBreakpoints, ::testing::ValuesIn(kBreakpointCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A DLL the debuggee loaded itself has no record in the real debugger until its modules window is
// opened; the search compares it all the same from the process's own list, once its headers in
// memory show that its file is the image, and says so. With a record, no such line.
class LateModule : public CompareTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LateModule, IsComparedFromTheProcesssOwnList) {
  const bool unlisted = GetParam();
  host_.SetLateModulesUnlisted(unlisted);
  host_.StartDebuggee(std::string(TEST_DEBUGGEE) + " --jump deflateEnd --poke adler32_z+6");
  const DebuggeeReport& debuggee = host_.Debuggee();
  const std::string module = OpenedLine(debuggee.processId, debuggee.moduleBase, debuggee.modulePath);
  const std::string late = "  not yet in the debugger's module list, compared from the process's own list";

  AtTheDialog([&](ScriptedUser& user) {
    SearchHook(user, "zlib1");
    SearchAllModules(user);
  });

  const PatchFindings findings = ExpectPatchFindings(debuggee);
  std::vector<std::string> expected = {LookupLine("zlib1", debuggee.processId, debuggee.moduleBase), module};
  if (unlisted) expected.push_back(late);
  const std::vector<std::string> lines = findings.Lines();
  expected.insert(expected.end(), lines.begin(), lines.end());
  const std::vector<std::string> messages = Messages();
  ASSERT_GE(messages.size(), expected.size());
  EXPECT_THAT(std::vector<std::string>(messages.begin(), messages.begin() + expected.size()),
              ElementsAreArray(expected));
  // The all-modules search too: zlib1.dll's part once more, the same lines.
  const std::vector<std::string> rest(messages.begin() + expected.size(), messages.end());
  const auto again = std::search(rest.begin(), rest.end(), expected.begin() + 1, expected.end());
  EXPECT_NE(again, rest.end()) << "the all-modules search left zlib1.dll's findings out";
  EXPECT_EQ(std::count_if(rest.begin(), rest.end(),
                          [](const std::string& line) { return line.find(", skip") != std::string::npos; }),
            0);
}

INSTANTIATE_TEST_SUITE_P(Records, LateModule, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Unlisted" : "Listed"; });

} // namespace
