// The scan dialog as a user meets it: naming a module by a piece of its path, the state of its
// controls around a scan, how it ends, where it is placed, how its bar is drawn, and "ViewLog".
#include <windows.h>

#include <uxtheme.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "tests/e2e/fixtures/scan_fixture.h"
#include "tests/standin/user/scripted_user.h"
#include "tests/support/log_reader.h"
#include "ui/resource_ids.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using standin::BoxRecord;
using standin::RunDialogScript;
using standin::ScriptedUser;

constexpr int kOriginMainMenu = 0;

std::string LookupLine(const std::string& text, uint32_t pid, uint32_t base) {
  char line[400];
  std::snprintf(line, sizeof line, "[%s] pid: %u, Base: %X", text.c_str(), static_cast<unsigned>(pid), base);
  return line;
}

// Waits for the one-module scan's box and for the buttons that come back after it.
void WaitForScanEnd(ScriptedUser& user, const standin::Host& host) {
  user.WaitFor([&] { return host.Boxes().size() == 1; }, "the scan's box");
  user.WaitFor([&] { return user.IsEnabled(IDC_SEARCHHOOK) && user.IsEnabled(IDC_XOR); }, "the buttons to come back");
}

// ---- naming the module ----

enum class Found { Zlib, MainExecutable, Nothing };

struct LookupCase {
  const char* name;
  std::string typed;
  std::string logged; // the text as the lookup line shows it, lower-cased
  bool pressEnter;    // Enter in the edit box instead of "SearchHook"
  Found found;
  const char* folder = nullptr; // of the test's own, to run a copy of the debuggee from
};

const LookupCase kLookupCases[] = {
    {"FileName", "zlib1", "zlib1", false, Found::Zlib},
    {"UpperCase", "ZLIB1.DLL", "zlib1.dll", false, Found::Zlib},
    {"EnterInTheEditBox", "zlib1", "zlib1", true, Found::Zlib},
    // Both modules lie in that folder; the first one listed, the program, is taken.
    {"FolderName", "Debuggee\\Bin\\", "debuggee\\bin\\", false, Found::MainExecutable},
    // The paths are lower-cased too, where the system gives them in capitals.
    {"FolderInCapitals", "copied DEBUGGEE\\", "copied debuggee\\", false, Found::MainExecutable, "Copied Debuggee"},
    {"EmptyText", "", "", false, Found::MainExecutable},
    {"UnknownName", "nosuch.dll", "nosuch.dll", false, Found::Nothing},
    // The text is read into 260 characters, NUL included.
    {"LongerThanItsBuffer", std::string(300, 'X'), std::string(259, 'x'), false, Found::Nothing},
};

void PrintTo(const LookupCase& lookup, std::ostream* out) { *out << lookup.name; }

class Lookup : public ScanTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(Lookup, ScansTheFirstModuleWhosePathHoldsTheText) {
  const LookupCase& lookup = GetParam();
  if (lookup.folder != nullptr) {
    std::string folder = workDir_ + "\\" + lookup.folder;
    CreateDirectoryA(folder.c_str(), nullptr);
    UseDebuggee(CopyDebuggee(folder) + kPatchFlags);
    ASSERT_NE(MainExecutable().path.find(lookup.folder), std::string::npos) << MainExecutable().path;
  }
  ASSERT_EQ(host_.InitPlugin(110), 0);
  HWND dialog = nullptr;
  standin::ProgressState bar = {};
  RunDialogScript(host_, kOriginDisasm, [&](ScriptedUser& user) {
    dialog = user.Dialog();
    user.Type(lookup.typed);
    if (lookup.pressEnter)
      user.PressEnterInEditBox();
    else
      user.Press(IDC_SEARCHHOOK);
    WaitForScanEnd(user, host_);
    bar = user.Progress();
    user.PressEscape();
  });

  std::vector<std::string> messages = LogMessages(LogText());
  std::vector<BoxRecord> boxes = host_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, dialog);
  EXPECT_EQ(boxes[0].style, static_cast<UINT>(MB_OK));
  EXPECT_EQ(boxes[0].threadId, host_.UiThreadId());
  ASSERT_FALSE(messages.empty());
  switch (lookup.found) {
  case Found::Nothing:
    EXPECT_THAT(messages, ElementsAre(LookupLine(lookup.logged, pid_, 0)));
    EXPECT_EQ(boxes[0].text, "module not found");
    EXPECT_EQ(boxes[0].caption, "err");
    return;
  case Found::Zlib:
    EXPECT_EQ(messages[0], LookupLine(lookup.logged, pid_, Zlib().base));
    ExpectZlibFindings({messages.begin() + 1, messages.end()});
    break;
  case Found::MainExecutable:
    EXPECT_THAT(messages, ElementsAre(LookupLine(lookup.logged, pid_, MainExecutable().base),
                                      ModuleLine(MainExecutable()), "Complete: 0 byte diff"));
    break;
  }
  EXPECT_EQ(boxes[0].text, "Done. Check Driftwarden.log !");
  EXPECT_EQ(boxes[0].caption, "scanning...");
  EXPECT_EQ(bar.low, 0);
  EXPECT_EQ(bar.high, 100);
  EXPECT_EQ(bar.position, 100);
}

INSTANTIATE_TEST_SUITE_P(Texts, Lookup, ::testing::ValuesIn(kLookupCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the controls around a scan ----

TEST_F(ScanTest, TickingAllModulesDisablesTheEditBox) {
  ASSERT_EQ(host_.InitPlugin(110), 0);
  std::vector<bool> editEnabled;
  RunDialogScript(host_, kOriginDisasm, [&](ScriptedUser& user) {
    editEnabled.push_back(user.IsEnabled(IDC_DLLNAME));
    user.TickAllModules();
    editEnabled.push_back(user.IsEnabled(IDC_DLLNAME));
    user.TickAllModules();
    editEnabled.push_back(user.IsEnabled(IDC_DLLNAME));
    user.PressEscape();
  });
  EXPECT_THAT(editEnabled, ElementsAre(true, false, true));
  EXPECT_THAT(LogMessages(LogText()), IsEmpty());
}

TEST_F(ScanTest, ScanButtonsStayDisabledThroughAOneModuleScanAndItsBox) {
  ASSERT_EQ(host_.InitPlugin(110), 0);
  std::mutex lock;
  std::vector<bool> enabledWhileScanning;
  std::vector<bool> enabledWhileBoxOpen;
  RunDialogScript(host_, kOriginDisasm, [&](ScriptedUser& user) {
    HWND searchHook = user.Control(IDC_SEARCHHOOK);
    HWND xorButton = user.Control(IDC_XOR);
    auto buttonsEnabled = [=] { return IsWindowEnabled(searchHook) || IsWindowEnabled(xorButton); };
    user.Type("zlib1");
    // The scan reads the edit box once it has begun.
    user.Watch(IDC_DLLNAME, WM_GETTEXT, [&](WPARAM, LPARAM) {
      std::lock_guard<std::mutex> hold(lock);
      enabledWhileScanning.push_back(buttonsEnabled());
    });
    host_.AnswerBoxesWith([&](HWND, const BoxRecord&) {
      std::lock_guard<std::mutex> hold(lock);
      enabledWhileBoxOpen.push_back(buttonsEnabled());
      return IDOK;
    });
    user.Press(IDC_SEARCHHOOK);
    WaitForScanEnd(user, host_);
    user.PressEscape();
  });
  EXPECT_THAT(enabledWhileScanning, ElementsAre(false));
  EXPECT_THAT(enabledWhileBoxOpen, ElementsAre(false));
}

// The scripted user's press is judged where a click is, at the button: pressed while the box of a
// one-module scan is open, SearchHook is disabled, and the press is refused rather than run.
TEST_F(ScanTest, APressThatReachesADisabledButtonIsRefused) {
  ASSERT_EQ(host_.InitPlugin(110), 0);
  std::string refusal;
  RunDialogScript(host_, kOriginDisasm, [&](ScriptedUser& user) {
    user.Type("zlib1");
    host_.AnswerBoxesWith([&](HWND, const BoxRecord&) {
      try {
        user.Press(IDC_SEARCHHOOK);
      } catch (const std::runtime_error& failure) {
        refusal = failure.what();
      }
      return IDOK;
    });
    user.Press(IDC_SEARCHHOOK);
    WaitForScanEnd(user, host_);
    user.PressEscape();
  });
  EXPECT_EQ(refusal, "scripted user: control 1002 was disabled or gone when its press reached it");
  EXPECT_EQ(host_.Boxes().size(), 1u) << "a second scan ran";
  const std::vector<std::string> messages = LogMessages(LogText());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0], LookupLine("zlib1", pid_, Zlib().base));
  ExpectZlibFindings({messages.begin() + 1, messages.end()});
}

// ---- ending the dialog ----

struct EndCase {
  const char* name;
  void (ScriptedUser::*end)();
};

const EndCase kEndCases[] = {
    {"Escape", &ScriptedUser::PressEscape},
    {"CloseBox", &ScriptedUser::CloseWithCloseBox},
};

void PrintTo(const EndCase& end, std::ostream* out) { *out << end.name; }

class Ending : public ScanTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(Ending, EndsTheDialogAndNothingElse) {
  ASSERT_EQ(host_.InitPlugin(110), 0);
  HWND dialog = nullptr;
  RunDialogScript(host_, kOriginMainMenu, [&](ScriptedUser& user) {
    dialog = user.Dialog();
    user.Type("zlib1");
    (user.*GetParam().end)();
    user.WaitUntilClosed();
  });
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_THAT(host_.Boxes(), IsEmpty());
  EXPECT_THAT(LogMessages(LogText()), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Ways, Ending, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- placement ----

TEST_F(ScanTest, SitsCentredWithItsBottomAtHalfTheMaximisedHeight) {
  ASSERT_EQ(host_.InitPlugin(110), 0);
  RECT placed = {};
  RunDialogScript(host_, kOriginDisasm, [&](ScriptedUser& user) {
    GetWindowRect(user.Dialog(), &placed);
    user.PressEscape();
  });
  int width = placed.right - placed.left;
  int height = placed.bottom - placed.top;
  int maxWidth = GetSystemMetrics(SM_CXMAXIMIZED);
  int maxHeight = GetSystemMetrics(SM_CYMAXIMIZED);
  ASSERT_GT(width, 0);
  EXPECT_EQ(placed.left, maxWidth / 2 - width / 2);
  EXPECT_EQ(placed.top, maxHeight / 2 - height);
}

// ---- drawing ----

// The debugger has no manifest, so Windows draws its bar classic; so is it under a theme.
TEST_F(ScanTest, DrawsTheBarClassicUnderATheme) {
  ASSERT_EQ(host_.InitPlugin(110), 0);
  ASSERT_TRUE(IsThemeActive());
  HTHEME barTheme = nullptr;
  RunDialogScript(host_, kOriginDisasm, [&](ScriptedUser& user) {
    barTheme = GetWindowTheme(user.Control(IDC_PROGRESS));
    user.PressEscape();
  });
  EXPECT_EQ(barTheme, nullptr);
}

// ---- ViewLog ----

struct ViewLogCase {
  const char* name;
  size_t commandLength; // of the editor's command line; 0: whatever a folder with blanks gives
  bool starts;
};

const ViewLogCase kViewLogCases[] = {
    {"FolderWithBlanks", 0, true},
    {"LongestCommandLine", 259, true},
    {"CommandLineOneTooLong", 260, false},
};

void PrintTo(const ViewLogCase& view, std::ostream* out) { *out << view.name; }

class ViewLog : public ScanTest, public ::testing::WithParamInterface<ViewLogCase> {
protected:
  void TearDown() override {
    for (DWORD editor : ChildProcessesNamed("notepad.exe")) EndProcess(editor);
    ScanTest::TearDown();
  }

  // Makes the folder the log goes to, and goes there: one with blanks in its name, deepened so
  // that the editor's command line gets the length asked for.
  std::string EnterLogFolder(size_t commandLength, const std::string& systemDirectory) {
    std::string folder = workDir_ + "\\log folder";
    CreateDirectoryA(folder.c_str(), nullptr);
    // "SYSTEM\notepad.exe" "FOLDER\Driftwarden.log", quotes included
    if (commandLength != 0)
      folder = MakeFolderOfLength(
          folder, commandLength - systemDirectory.size() - std::strlen("\"\\notepad.exe\" \"\\Driftwarden.log\""));
    EXPECT_TRUE(SetCurrentDirectoryA(folder.c_str())) << folder;
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    return current;
  }
};

TEST_P(ViewLog, StartsTheEditorOnTheLog) {
  const ViewLogCase& view = GetParam();
  char systemDirectory[MAX_PATH] = {};
  GetSystemDirectoryA(systemDirectory, MAX_PATH);
  std::string folder = EnterLogFolder(view.commandLength, systemDirectory);
  std::string logPath = folder + "\\Driftwarden.log";
  DeleteFileA(logPath.c_str()); // left by an earlier run
  std::string expected = std::string("\"") + systemDirectory + "\\notepad.exe\" \"" + logPath + "\"";
  if (view.commandLength != 0) {
    ASSERT_EQ(expected.size(), view.commandLength);
  }
  ASSERT_EQ(host_.InitPlugin(110), 0);

  std::string started;
  RunDialogScript(host_, kOriginDisasm, [&](ScriptedUser& user) {
    user.Press(IDC_VIEWLOG);
    if (view.starts) {
      std::vector<DWORD> editors;
      user.WaitFor([&] { return !(editors = ChildProcessesNamed("notepad.exe")).empty(); }, "the editor to start");
      user.WaitFor([&] { return !(started = CommandLineOf(editors[0])).empty(); }, "the editor's command line");
    } else {
      user.WaitFor([&] { return !LogMessages(ReadFileText(logPath)).empty(); }, "a log line");
    }
    user.PressEscape();
  });

  std::vector<std::string> messages = LogMessages(ReadFileText(logPath));
  if (view.starts) {
    EXPECT_EQ(started, expected);
    EXPECT_THAT(messages, IsEmpty());
  } else {
    EXPECT_THAT(messages, ElementsAre("CreateProcess fail, " + expected.substr(0, 259)));
    EXPECT_THAT(ChildProcessesNamed("notepad.exe"), IsEmpty());
  }
  EXPECT_THAT(host_.Boxes(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Folders, ViewLog, ::testing::ValuesIn(kViewLogCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
