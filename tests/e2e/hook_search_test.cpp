// The hook search, run as a user runs it, on the real debuggee: the log lists exactly the places
// the debuggee patched in its third-party module, and nothing for clean modules or for the host's
// own breakpoints.
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>

#include "tests/e2e/fixtures/compare_fixture.h"
#include "tests/e2e/helpers/expected_findings.h"
#include "tests/e2e/helpers/pe_file.h"

namespace {

using ::testing::ElementsAreArray;
using fixture::PeFile;
using standin::DebuggeeReport;
using standin::ScriptedUser;

struct ModuleSeen {
  uint32_t base;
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
      seen = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry.modBaseAddr)), entry.szExePath};
      break;
    }
  }
  CloseHandle(snapshot);
  EXPECT_NE(seen.base, 0u) << "the debuggee has no module " << part;
  return seen;
}

class HookSearch : public CompareTest {
protected:
  // The lines one clean module gives: the dialog's, the module's, and no difference.
  std::vector<std::string> CleanSearch(const std::string& text, const ModuleSeen& module) {
    const uint32_t pid = host_.Debuggee().processId;
    PeFile file(module.path);
    return {Text("[%s] pid: %d, Base: %X", text.c_str(), pid, module.base),
            Text("[pid: %d] [0x%X] %s%s", pid, module.base, Lower(module.path).c_str(),
                 file.IatOpensFirstSection() ? ", (system dll !)" : ""),
            "Complete: 0 byte diff"};
  }
};

TEST_F(HookSearch, ListsExactlyThePatchedPlaces) {
  host_.StartDebuggee(std::string(TEST_DEBUGGEE) +
                      " --jump deflateEnd --poke adler32_z+6 --poke crc32_z+9 --poke inflate+0x2B");
  const DebuggeeReport& debuggee = host_.Debuggee();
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

  AtTheDialog([&](ScriptedUser& user) { SearchHook(user, "zlib1"); });

  // Each patch's Diff lines, then a Hook line for each: the jump with where it leads, the pokes.
  const PatchFindings findings = ExpectPatchFindings(debuggee);
  ASSERT_EQ(findings.hooks, patches.size());
  std::vector<std::string> expected = {
      Text("[zlib1] pid: %d, Base: %X", debuggee.processId, debuggee.moduleBase),
      Text("[pid: %d] [0x%X] %s", debuggee.processId, debuggee.moduleBase, Lower(debuggee.modulePath).c_str())};
  const std::vector<std::string> lines = findings.Lines();
  expected.insert(expected.end(), lines.begin(), lines.end());
  EXPECT_THAT(Messages(), ElementsAreArray(expected));
  // The log window shows the Hook lines too, each at its address.
  EXPECT_THAT(ScanLinesInTheLogWindow(), ElementsAreArray(findings.explained));
}

TEST_F(HookSearch, CleanModulesAndTheHostsBreakpointsGiveNoDifference) {
  host_.StartDebuggee(TEST_DEBUGGEE);
  const DebuggeeReport& debuggee = host_.Debuggee();
  const ModuleSeen zlib = {debuggee.moduleBase, debuggee.modulePath};
  host_.SetBreakpoint(zlib.base + PeFile(zlib.path).ExportRva("compress2"));
  const ModuleSeen program = FindInDebuggee(debuggee.processId, "test_debuggee.exe");
  const ModuleSeen kernel32 = FindInDebuggee(debuggee.processId, "kernel32.dll");

  AtTheDialog([&](ScriptedUser& user) {
    SearchHook(user, "zlib1");
    SearchHook(user, "test_debuggee.exe");
    SearchHook(user, "kernel32.dll");
  });

  std::vector<std::string> expected;
  for (const auto& search :
       {CleanSearch("zlib1", zlib), CleanSearch("test_debuggee.exe", program), CleanSearch("kernel32.dll", kernel32)})
    expected.insert(expected.end(), search.begin(), search.end());
  EXPECT_THAT(Messages(), ElementsAreArray(expected));
}

// A DLL the debuggee loaded itself has no record in the real debugger until its modules window is
// opened; the search compares it all the same from the process's own list, once its headers in
// memory show that its file is the image, and says so. With a record, no such line.
class LateModule : public HookSearch, public ::testing::WithParamInterface<bool> {};

TEST_P(LateModule, IsComparedFromTheProcesssOwnList) {
  const bool unlisted = GetParam();
  host_.SetLateModulesUnlisted(unlisted);
  host_.StartDebuggee(std::string(TEST_DEBUGGEE) + " --jump deflateEnd --poke adler32_z+6");
  const DebuggeeReport& debuggee = host_.Debuggee();
  const std::string module = Text("[pid: %d] [0x%X] %s", debuggee.processId, debuggee.moduleBase,
                                  Lower(debuggee.modulePath).c_str());
  const std::string late = "  not yet in the debugger's module list, compared from the process's own list";

  AtTheDialog([&](ScriptedUser& user) {
    SearchHook(user, "zlib1");
    SearchAllModules(user);
  });

  const PatchFindings findings = ExpectPatchFindings(debuggee);
  std::vector<std::string> expected = {Text("[zlib1] pid: %d, Base: %X", debuggee.processId, debuggee.moduleBase),
                                       module};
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
