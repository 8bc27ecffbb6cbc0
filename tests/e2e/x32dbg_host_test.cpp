// What only the plug-in in x32dbg (x64dbg) does: its menu and the dialog from it, its commands with their
// errors and $result, the findings' reference view, and every log line in the debugger's log as
// UTF-8.
#include <windows.h>

#include <algorithm>

#include "tests/e2e/fixtures/compare_fixture.h"
#include "tests/e2e/fixtures/plugin_fixture.h"
#include "tests/e2e/fixtures/scan_fixture.h"
#include "tests/e2e/helpers/expected_findings.h"
#include "tests/e2e/hosts/host_under_test.h"
#include "tests/standin/user/scripted_user.h"
#include "tests/standin/x32dbg/x32_host.h"
#include "ui/resource_ids.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using standin::X32Host;

constexpr char kPatches[] = " --jump crc32 --poke adler32+3";

// The suite is named after the debugger of the tree's width: x32dbg here, x64dbg in the 64-bit tree.
#ifdef _WIN64
#define DEBUGGER_HOST X64dbgHost
#else
#define DEBUGGER_HOST X32dbgHost
#endif

class DEBUGGER_HOST : public ::testing::Test {
protected:
  // The expectations read and disassemble through this host.
  void SetUp() override {
    workDir_ = EnterTestWorkDir();
    ASSERT_FALSE(HasFailure());
    ProbeThrough(&probe_);
  }
  void TearDown() override {
    ProbeThrough(nullptr);
    EXPECT_THAT(host_.Failures(), IsEmpty());
  }

  void StartWithPatches() {
    host_.StartDebuggee(std::string(TEST_DEBUGGEE) + kPatches);
    ASSERT_TRUE(host_.LoadPlugin());
  }
  std::vector<std::string> Messages() const { return LogMessages(ReadFileText(workDir_ + "\\Driftwarden.log")); }
  // The debugger's log between the plug-in's greeting and the lines after it.
  std::vector<std::string> LogAfterGreeting() const {
    const std::vector<std::string> lines = host_.LogLines();
    return {lines.begin() + std::min<size_t>(2, lines.size()), lines.end()};
  }
  uint32_t Result() const { return host_.Values().at("$result"); }

  X32Host host_;
  std::string workDir_;
  const HostProbe probe_ = X32dbgProbe(host_);
};

TEST_F(DEBUGGER_HOST, OffersItsMenuAndCommandsAndGreetsInTheLog) {
  host_.StartDebuggee(TEST_DEBUGGEE);
  ASSERT_TRUE(host_.LoadPlugin());
  EXPECT_EQ(host_.PluginName(), "Driftwarden");
  const std::vector<standin::MenuEntry> menu = host_.Menu();
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].menu, X32Host::kPluginMenu);
  EXPECT_EQ(menu[0].title, "&Driftwarden");
  EXPECT_EQ(menu[1].menu, X32Host::kPluginMenu);
  EXPECT_EQ(menu[1].title, "About");
  EXPECT_EQ(menu[2].menu, X32Host::kDisasmMenu);
  EXPECT_EQ(menu[2].entry, menu[0].entry);
  EXPECT_THAT(host_.Commands(), ElementsAre("driftwarden.search", "driftwarden.xor", "driftwarden.restore"));
  host_.ClickMenu(menu[1].entry);
  ASSERT_EQ(host_.Boxes().size(), 1u);
  EXPECT_EQ(host_.Boxes()[0].text, "Driftwarden ver 0.01");
  EXPECT_EQ(host_.Boxes()[0].owner, host_.MainWindow());
  host_.ClosePlugin();
  EXPECT_THAT(host_.Commands(), IsEmpty());
  EXPECT_THAT(host_.LogLines(), ElementsAre("Driftwarden plugin v0.01", "made by quenlark", "== Close Driftwarden Plugin =="));
}

TEST_F(DEBUGGER_HOST, RefusesTheDialogWithoutAProcess) {
  ASSERT_TRUE(host_.LoadPlugin());
  host_.ClickMenu(0);
  ASSERT_EQ(host_.Boxes().size(), 1u);
  EXPECT_EQ(host_.Boxes()[0].text, "No process!!");
}

// The same dialog as in OllyDbg, owned by the main window; its search fills the reference view.
TEST_F(DEBUGGER_HOST, RunsTheScanDialogFromItsMenu) {
  StartWithPatches();
  HWND owner = nullptr;
  standin::RunDialogScript(
      host_.UiThreadId(), [&] { host_.ClickMenu(0); },
      [&](standin::ScriptedUser& user) {
        owner = GetWindow(user.Dialog(), GW_OWNER);
        user.Type("zlib1");
        user.Press(IDC_SEARCHHOOK);
        user.WaitFor([&] { return !host_.Boxes().empty(); }, "the box that ends the search");
        user.WaitFor([&] { return user.IsEnabled(IDC_SEARCHHOOK); }, "the buttons to come back");
        user.PressEscape();
      });
  EXPECT_EQ(owner, host_.MainWindow());
  ASSERT_EQ(host_.Boxes().size(), 1u);
  EXPECT_EQ(host_.Boxes()[0].text, "Done. Check Driftwarden.log !");
  const PatchFindings findings = ExpectPatchFindings(host_.Debuggee());
  ASSERT_EQ(host_.ReferenceViews().size(), 1u);
  EXPECT_EQ(host_.ReferenceViews()[0].rows.size(), findings.hooks);
}

// Each command's result for scripts, its closing line, and its thread: not the user interface's.
TEST_F(DEBUGGER_HOST, CommandsSetTheResultScriptsTest) {
  StartWithPatches();
  const PatchFindings findings = ExpectPatchFindings(host_.Debuggee());
  const standin::CommandRun search = host_.RunCommand("driftwarden.search zlib1");
  EXPECT_TRUE(search.succeeded);
  EXPECT_NE(search.threadId, host_.UiThreadId());
  EXPECT_EQ(Result(), findings.hooks);
  EXPECT_EQ(host_.LogLines().back(), Text("driftwarden.search: %u findings ($result)", findings.hooks));

  ASSERT_TRUE(host_.RunCommand("driftwarden.xor ZLIB1").succeeded);
  const std::vector<std::string> messages = Messages();
  const auto xors = std::count_if(messages.begin(), messages.end(),
                                  [](const std::string& m) { return m.rfind("Xor - [", 0) == 0; });
  EXPECT_GT(xors, 0);
  EXPECT_EQ(Result(), static_cast<uint32_t>(xors));

  ASSERT_TRUE(host_.RunCommand("driftwarden.restore").succeeded);
  ASSERT_EQ(host_.Boxes().size(), 1u) << "the restore asks once";
  EXPECT_EQ(host_.Boxes()[0].owner, host_.MainWindow());
  EXPECT_EQ(Result(), host_.Debuggee().patches.size());
  ASSERT_TRUE(host_.RunCommand("driftwarden.search").succeeded);
  EXPECT_EQ(Result(), 0u) << "every module clean after the restore";
}

struct WrongUse {
  const char* line;
  const char* said; // the debugger's log's last line
};

const WrongUse kWrongUses[] = {
    {"driftwarden.xor", "driftwarden.xor: usage: driftwarden.xor module (a piece of its path)"},
    {"driftwarden.search zlib1, kernel32",
     "driftwarden.search: usage: driftwarden.search [module] (a piece of its path; none: every module)"},
    {"driftwarden.restore a, b",
     "driftwarden.restore: usage: driftwarden.restore [module] (a piece of its path; none: every module)"},
    {"driftwarden.search nosuch", "driftwarden.search: no module's path holds \"nosuch\""},
    {"driftwarden.xor NoSuch", "driftwarden.xor: no module's path holds \"nosuch\""},
};

// A command used wrongly says why, fails (a script stops there) and leaves $result unset.
TEST_F(DEBUGGER_HOST, CommandsSayWhatIsWrongWithTheirArguments) {
  StartWithPatches();
  for (const WrongUse& use : kWrongUses) {
    EXPECT_FALSE(host_.RunCommand(use.line).succeeded) << use.line;
    EXPECT_EQ(host_.LogLines().back(), use.said) << use.line;
  }
  EXPECT_EQ(host_.Values().count("$result"), 0u);
  EXPECT_THAT(host_.Writes(), IsEmpty());
}

TEST_F(DEBUGGER_HOST, RestoresOnlyWhilePaused) {
  StartWithPatches();
  host_.SetRunning(true);
  EXPECT_FALSE(host_.RunCommand("driftwarden.restore").succeeded);
  EXPECT_THAT(host_.Writes(), IsEmpty());
  EXPECT_THAT(host_.Boxes(), IsEmpty()) << "a command tells in the log, not in a box";
}

// Address, kind, module and the line, one row a finding, the address as a double click follows it.
TEST_F(DEBUGGER_HOST, ShowsASearchsFindingsInAReferenceView) {
  StartWithPatches();
  ASSERT_TRUE(host_.RunCommand("driftwarden.search zlib1").succeeded);
  const PatchFindings findings = ExpectPatchFindings(host_.Debuggee());
  const std::vector<standin::ReferenceView> views = host_.ReferenceViews();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].title, "Driftwarden");
  EXPECT_THAT(views[0].columns, ElementsAre("Address", "Kind", "Module", "Finding"));
  std::vector<std::vector<std::string>> expected;
  for (const standin::HostLogLine& line : findings.explained)
    expected.push_back(
        std::vector<std::string>{Text("%0*llX", static_cast<int>(2 * sizeof(void*)), static_cast<unsigned long long>(line.address)), line.text.substr(0, line.text.find(' ')), "zlib1.dll", line.text});
  EXPECT_THAT(views[0].rows, ElementsAreArray(expected));
  EXPECT_GE(views[0].reloads, 1);
  // A second search opens a view of its own.
  ASSERT_TRUE(host_.RunCommand("driftwarden.search zlib1").succeeded);
  EXPECT_EQ(host_.ReferenceViews().size(), 2u);
}

// The debugger's log is its log window: the notice of a report that cannot be written, a line of
// the log and of the log window alike, is in it once.
TEST_F(DEBUGGER_HOST, TellsOfAnUnwritableReportOnceInItsLog) {
  const std::string report = workDir_ + "\\Driftwarden.jsonl";
  RemoveDirectoryA(report.c_str()); // an earlier run's
  ASSERT_TRUE(CreateDirectoryA(report.c_str(), nullptr));
  StartWithPatches();
  const bool searched = host_.RunCommand("driftwarden.search zlib1").succeeded;
  host_.ClosePlugin();
  RemoveDirectoryA(report.c_str());
  ASSERT_TRUE(searched);
  const std::vector<std::string> lines = host_.LogLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.rfind("Not written - ", 0) == 0; }),
            1);
}

// Every line of the scan log goes to the debugger's log as well, one line each, in UTF-8.
TEST_F(DEBUGGER_HOST, PutsEveryLineInTheDebuggersLogAsUtf8) {
  const std::string folder = workDir_ + "\\caf\xE9";
  CreateDirectoryA(folder.c_str(), nullptr);
  host_.StartDebuggee(CopyDebuggee(folder) + kPatches);
  ASSERT_TRUE(host_.LoadPlugin());
  ASSERT_TRUE(host_.RunCommand("driftwarden.search zlib1").succeeded);
  host_.ClosePlugin();
  std::vector<std::string> inUtf8;
  for (const std::string& message : Messages()) {
    wchar_t wide[2048];
    char utf8[4096];
    MultiByteToWideChar(CP_ACP, 0, message.c_str(), -1, wide, 2048);
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, nullptr, nullptr);
    inUtf8.push_back(utf8);
  }
  ASSERT_GE(inUtf8.size(), 2u);
  EXPECT_NE(inUtf8[1].find("caf\xC3\xA9\\"), std::string::npos) << inUtf8[1];
  std::vector<std::string> logged = LogAfterGreeting();
  ASSERT_GE(logged.size(), inUtf8.size() + 2);
  EXPECT_THAT(std::vector<std::string>(logged.begin(), logged.begin() + inUtf8.size()), ElementsAreArray(inUtf8));
}

} // namespace
