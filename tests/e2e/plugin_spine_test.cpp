// The plug-in's registration, menus, actions and closing, seen from the host.
#include <climits>
#include <cstring>

#include "tests/e2e/fixtures/plugin_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using standin::HostLogLine;

constexpr int kHostVersion = 110;
// The digit before an entry is the action number that the host passes back, as the action cases
// below use it: 1 brings up the version box.
constexpr char kMainMenu[] = "0 &Driftwarden|1 About";
constexpr char kPopupMenu[] = "0 &Driftwarden";

// ---- initialisation ----

class RefusedVersion : public PluginTest, public ::testing::WithParamInterface<int> {};

// A refused start must return -1 before anything is written to the log window and before the log
// file is created.
TEST_P(RefusedVersion, LeavesNoTrace) {
  EXPECT_EQ(host_.InitPlugin(GetParam()), -1);
  EXPECT_THAT(host_.HostLog(), IsEmpty());
  EXPECT_FALSE(LogExists());
}

// 109 is the nearest value below the accepted 110. The negative ones catch a comparison made
// unsigned, in which -1 would be larger than 110 and pass.
INSTANTIATE_TEST_SUITE_P(Versions, RefusedVersion, ::testing::Values(109, -1, INT_MIN));

class AcceptedVersion : public PluginTest, public ::testing::WithParamInterface<int> {};

TEST_P(AcceptedVersion, GreetsInTheLogWindowAndOpensTheLog) {
  EXPECT_EQ(host_.InitPlugin(GetParam()), 0);
  EXPECT_EQ(host_.PluginShortName(), "Driftwarden");
  EXPECT_EQ(host_.PluginInterfaceVersion(), 110);
  EXPECT_THAT(host_.HostLog(),
              ElementsAre(HostLogLine{0, 0, "Driftwarden plugin v0.01"}, HostLogLine{0, -1, "made by quenlark"}));
  EXPECT_TRUE(LogExists());
}

INSTANTIATE_TEST_SUITE_P(Versions, AcceptedVersion, ::testing::Values(110, 111));

// ---- menus ----

struct MenuCase {
  const char* name;
  int origin;
  bool withProcess;
  int result;
  const char* definition; // null: the buffer keeps its content
};

// Origin 0 gets the full menu with or without a process, 13 and 31 get the short one only with a
// process, and 14 gets none even with one.
const MenuCase kMenuCases[] = {
    {"MainWithoutProcess", 0, false, 1, kMainMenu},
    {"MainWithProcess", 0, true, 1, kMainMenu},
    {"ThreadsWithProcess", 13, true, 1, kPopupMenu},
    {"DisasmWithProcess", 31, true, 1, kPopupMenu},
    {"ThreadsWithoutProcess", 13, false, 0, nullptr},
    {"DisasmWithoutProcess", 31, false, 0, nullptr},
    {"OtherOrigin", 14, true, 0, nullptr},
};

void PrintTo(const MenuCase& menu, std::ostream* out) { *out << menu.name; }

class Menu : public PluginTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(Menu, OffersItsEntry) {
  const MenuCase& menu = GetParam();
  if (menu.withProcess) host_.StartDebuggee(TEST_DEBUGGEE);
  ASSERT_EQ(host_.InitPlugin(kHostVersion), 0);
  char data[host_abi::kMenuSize];
  // The filler shows any stray write, since the whole buffer is compared. For the popup text, 14
  // characters and the terminating NUL replace the first 15 bytes, and the rest must still be 'x';
  // with a null definition all of it must be.
  std::memset(data, 'x', sizeof data);
  std::string expected(data, sizeof data);
  if (menu.definition != nullptr) std::memcpy(&expected[0], menu.definition, std::strlen(menu.definition) + 1);

  EXPECT_EQ(host_.Menu(menu.origin, data), menu.result);
  EXPECT_EQ(std::string(data, sizeof data), expected);
}

INSTANTIATE_TEST_SUITE_P(Origins, Menu, ::testing::ValuesIn(kMenuCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Both questions go to the same running plug-in, so an answer worked out once at start-up and kept
// would fail the second.
TEST_F(PluginTest, PopupEntryFollowsTheProcess) {
  host_.StartDebuggee(TEST_DEBUGGEE);
  ASSERT_EQ(host_.InitPlugin(kHostVersion), 0);
  char data[host_abi::kMenuSize] = {};
  EXPECT_EQ(host_.Menu(31, data), 1);
  host_.StopDebugging();
  EXPECT_EQ(host_.Menu(31, data), 0);
}

// ---- actions ----

struct ActionCase {
  const char* name;
  int origin;
  int action;
  bool withProcess;
  const char* text; // null: no box
  const char* caption;
};

// The same action number gives a box or nothing depending on the origin: action 1 answers from 0
// and 31 but not from 14. Action 2 belongs to no menu entry and must stay silent.
const ActionCase kActionCases[] = {
    {"OpenWithoutProcess", 0, 0, false, "No process!!", "ERR"},
    {"OpenFromDisasmWithoutProcess", 31, 0, false, "No process!!", "ERR"},
    {"AboutWithoutProcess", 0, 1, false, "Driftwarden ver 0.01", "TEST"},
    {"AboutWithProcess", 0, 1, true, "Driftwarden ver 0.01", "TEST"},
    {"AboutFromDisasm", 31, 1, true, "Driftwarden ver 0.01", "TEST"},
    {"OpenFromOtherOrigin", 14, 0, false, nullptr, nullptr},
    {"AboutFromOtherOrigin", 14, 1, true, nullptr, nullptr},
    {"OtherAction", 0, 2, true, nullptr, nullptr},
};

void PrintTo(const ActionCase& action, std::ostream* out) { *out << action.name; }

class Action : public PluginTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(Action, ShowsItsBox) {
  const ActionCase& action = GetParam();
  if (action.withProcess) host_.StartDebuggee(TEST_DEBUGGEE);
  ASSERT_EQ(host_.InitPlugin(kHostVersion), 0);

  host_.Action(action.origin, action.action);

  std::vector<standin::BoxRecord> boxes = host_.Boxes();
  // The cases without a box end here, so the null text and caption are never compared with
  // strings.
  if (action.text == nullptr) {
    EXPECT_THAT(boxes, IsEmpty());
    return;
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, action.text);
  EXPECT_EQ(boxes[0].caption, action.caption);
  EXPECT_EQ(boxes[0].owner, host_.MainWindow());
  EXPECT_EQ(boxes[0].style, static_cast<UINT>(MB_OK));
  // The box has to come up on the host's UI thread, not on a thread of the plug-in's own.
  EXPECT_EQ(boxes[0].threadId, host_.UiThreadId());
  EXPECT_EQ(boxes[0].answer, IDOK);
}

INSTANTIATE_TEST_SUITE_P(Choices, Action, ::testing::ValuesIn(kActionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The box is a real window, modal to the main window, while it is open.
TEST_F(PluginTest, AboutBoxIsModalToTheMainWindow) {
  ASSERT_EQ(host_.InitPlugin(kHostVersion), 0);
  char caption[16] = {};
  HWND owner = nullptr;
  // Starts as true, the value the test rejects, so that the test also fails if the callback below
  // never runs.
  bool mainWindowEnabled = true;
  // Runs while the box is open, the only time its owner and the disabled main window can be seen.
  // The findings go into the locals above and are checked once the action has returned.
  host_.AnswerBoxesWith([&](HWND box, const standin::BoxRecord&) {
    GetWindowTextA(box, caption, sizeof caption);
    owner = GetWindow(box, GW_OWNER);
    mainWindowEnabled = IsWindowEnabled(host_.MainWindow()) != FALSE;
    return IDOK;
  });

  host_.Action(0, 1);

  EXPECT_STREQ(caption, "TEST");
  EXPECT_EQ(owner, host_.MainWindow());
  EXPECT_FALSE(mainWindowEnabled);
  // Closing the box must enable the main window again, or the host would be left without input.
  EXPECT_TRUE(IsWindowEnabled(host_.MainWindow()));
}

// ---- closing ----

TEST_F(PluginTest, CloseSaysGoodbyeAndEndsTheLog) {
  ASSERT_EQ(host_.InitPlugin(kHostVersion), 0);

  EXPECT_EQ(host_.ClosePlugin(), 0);

  EXPECT_THAT(host_.HostLog(),
              ElementsAre(HostLogLine{0, 0, "Driftwarden plugin v0.01"}, HostLogLine{0, -1, "made by quenlark"},
                          HostLogLine{0, -1, "== Close Driftwarden Plugin =="}));
  EXPECT_TRUE(EndsWithEndBanner(LogText())) << LogText();
}

} // namespace
