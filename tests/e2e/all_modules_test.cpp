// "Scan All Module": the worker thread that scans every module of the debuggee, what it shows
// while it runs, and what becomes of it when the dialog or the debugger closes first.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <utility>

#include "tests/e2e/fixtures/scan_fixture.h"
#include "tests/standin/services/process_memory.h"
#include "tests/standin/user/scripted_user.h"
#include "tests/support/log_reader.h"
#include "ui/resource_ids.h"

namespace standin {

void PrintTo(const ServiceCall& call, std::ostream* out) {
  *out << "{service " << static_cast<int>(call.service) << ", thread " << call.threadId << "}";
}

} // namespace standin

namespace {

using ::testing::Each;
using ::testing::ElementsAreArray;
using ::testing::Field;
using ::testing::IsEmpty;
using standin::BoxRecord;
using standin::RunDialogScript;
using standin::ScriptedUser;
using standin::Service;
using standin::ServiceCall;

// What the status line and the scan buttons showed each time a worker set the status text.
// Filled on the dialog's thread, the host's user-interface thread, and read there afterwards.
struct StatusWatch {
  std::vector<std::string> texts;
  std::vector<bool> buttonsEnabled;

  void Start(ScriptedUser& user) {
    HWND searchHook = user.Control(IDC_SEARCHHOOK);
    HWND xorButton = user.Control(IDC_XOR);
    user.Watch(IDC_STATUS, WM_SETTEXT, [=](WPARAM, LPARAM text) {
      texts.push_back(reinterpret_cast<const char*>(text));
      buttonsEnabled.push_back(IsWindowEnabled(searchHook) && IsWindowEnabled(xorButton));
    });
  }
};

// Serves this thread's messages (the plug-in's host calls among them) until done() holds.
template <typename Condition>
bool PumpUntil(Condition done, DWORD timeoutMs = kScanTimeoutMs) {
  for (DWORD start = GetTickCount(); !done();) {
    if (GetTickCount() - start > timeoutMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  return true;
}

size_t CountModuleLines(const std::vector<std::string>& messages) {
  const std::regex moduleLine("\\[pid: \\d+\\] \\[0x[0-9A-F]+\\] .*");
  return static_cast<size_t>(std::count_if(messages.begin(), messages.end(),
                                           [&](const std::string& m) { return std::regex_match(m, moduleLine); }));
}

class AllModules : public ScanTest {
protected:
  void SetUp() override {
    ScanTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(host_.InitPlugin(110), 0);
  }

  size_t Count() const { return modules_.size(); }

  // Ticks "Scan All Module" and presses "SearchHook" as many times as asked, a new press as soon
  // as the buttons allow it; then waits for every worker's final box and closes the dialog.
  void ScanAll(int presses, StatusWatch* watch = nullptr) {
    RunDialogScript(host_, kOriginDisasm, [&](ScriptedUser& user) {
      user.Type("nosuch.dll"); // ignored once every module is scanned
      user.TickAllModules();
      if (watch != nullptr) watch->Start(user);
      dialog_ = user.Dialog();
      for (int i = 0; i < presses; ++i) {
        user.WaitFor([&] { return user.IsEnabled(IDC_SEARCHHOOK); }, "the scan buttons");
        user.Press(IDC_SEARCHHOOK);
      }
      user.WaitFor([&] { return host_.Boxes().size() == static_cast<size_t>(presses); }, "the workers' final boxes",
                   kScanTimeoutMs);
      const int count = static_cast<int>(Count());
      user.WaitFor(
          [&] {
            standin::ProgressState bar = user.Progress();
            return bar.low == 0 && bar.high == count && bar.position == count;
          },
          "the progress bar to stand full at 0..N");
      lastStatus_ = user.Text(IDC_STATUS);
      user.PressEscape();
    });
  }

  // Opens the dialog, starts an all-modules hook search, and closes the dialog from the worker's
  // first status text on, so that the worker has every module but the first still to do.
  void StartScanAndCloseDialog() {
    RunDialogScript(host_, kOriginDisasm, [&](ScriptedUser& user) {
      user.TickAllModules();
      HWND dialog = user.Dialog();
      bool closing = false; // the dialog's thread only
      user.Watch(IDC_STATUS, WM_SETTEXT, [dialog, closing](WPARAM, LPARAM) mutable {
        if (!closing) PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        closing = true;
      });
      user.Press(IDC_SEARCHHOOK);
      user.WaitUntilClosed();
    });
  }

  HWND dialog_ = nullptr;
  std::string lastStatus_;
};

TEST_F(AllModules, ScansEveryModuleInTurnAndEndsWithItsBox) {
  StatusWatch watch;
  ScanAll(1, &watch);

  std::vector<std::string> expectedTexts;
  for (size_t k = 1; k <= Count(); ++k) expectedTexts.push_back(StatusLine(k, Count(), modules_[k - 1].path));
  EXPECT_THAT(watch.texts, ElementsAreArray(expectedTexts));
  EXPECT_EQ(lastStatus_, expectedTexts.back());
  EXPECT_THAT(watch.buttonsEnabled, Each(true)) << "the buttons come back as soon as the worker has started";

  std::vector<BoxRecord> boxes = host_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kDoneText);
  EXPECT_EQ(boxes[0].caption, kDoneCaption);
  EXPECT_EQ(boxes[0].owner, dialog_);
  EXPECT_EQ(boxes[0].style, static_cast<UINT>(MB_OK));
  EXPECT_NE(boxes[0].threadId, host_.UiThreadId()) << "the worker shows it";

  // Each module's comparison in snapshot order, the summary behind them, and no line of the
  // dialog's own.
  std::vector<std::string> messages = LogMessages(LogText());
  size_t from = 0;
  for (const SnapshotModule& module : modules_) {
    std::string line = ModuleLine(module);
    auto found = std::find_if(messages.begin() + static_cast<std::ptrdiff_t>(from), messages.end(),
                              [&](const std::string& m) { return m.compare(0, line.size(), line) == 0; });
    ASSERT_NE(found, messages.end()) << "no line, or not in order, for " << line;
    from = static_cast<size_t>(found - messages.begin()) + 1;
  }
  EXPECT_EQ(CountModuleLines(messages), Count());
  ExpectZlibFindings(MessagesOfModule(messages, ModuleLine(Zlib())));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), ScanSummary(Count(), true));
  for (const std::string& message : messages)
    EXPECT_FALSE(std::regex_match(message, std::regex("\\[.*\\] pid: \\d+, Base: [0-9A-F]+"))) << message;
  EXPECT_THAT(BrokenLines(LogText()), IsEmpty());
}

// A debuggee run from a folder so deep that "[1/N] " and its path do not fit the status line.
TEST_F(AllModules, StatusLineGivesUpThePathsBeginningWhenItDoesNotFit) {
  const size_t longestProgramPath = 258; // the longest a program's path may be is 259
  UseDebuggee(CopyDebuggee(MakeFolderOfLength(workDir_, longestProgramPath - std::strlen("\\test_debuggee.exe"))));
  ASSERT_EQ(MainExecutable().path.size(), longestProgramPath);

  StatusWatch watch;
  ScanAll(1, &watch);

  ASSERT_EQ(watch.texts.size(), Count());
  const std::string& cut = watch.texts.front();
  const std::string start = "[1/" + std::to_string(Count()) + "] ...";
  EXPECT_EQ(cut.size(), 259u);
  EXPECT_EQ(cut.compare(0, start.size(), start), 0) << cut;
  EXPECT_EQ(MainExecutable().path.compare(MainExecutable().path.size() - (cut.size() - start.size()), std::string::npos,
                                          cut, start.size(), std::string::npos),
            0)
      << "the path's end, the file name with it, stays: " << cut;
  for (size_t k = 1; k <= Count(); ++k) EXPECT_EQ(watch.texts[k - 1], StatusLine(k, Count(), modules_[k - 1].path));
  EXPECT_EQ(CountModuleLines(LogMessages(LogText())), Count());
}

// What the control draws of text: its client area, painted by the control itself into a bitmap.
std::vector<uint32_t> DrawnBy(HWND control, const std::string& text) {
  SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  RECT client = {};
  GetClientRect(control, &client);
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof info.bmiHeader, client.right, -client.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HDC dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) throw std::runtime_error("no bitmap for the status line");
  HGDIOBJ before = SelectObject(dc, bitmap);
  SendMessageA(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  GdiFlush();
  const auto* pixels = static_cast<const uint32_t*>(bits);
  std::vector<uint32_t> drawn(pixels, pixels + client.right * client.bottom);
  SelectObject(dc, before);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return drawn;
}

// The width text takes on one line in control's font, and the control's own.
std::pair<LONG, LONG> WidthIn(HWND control, const std::string& text) {
  HDC dc = GetDC(control);
  HGDIOBJ before = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0)));
  RECT needed = {};
  DrawTextA(dc, text.c_str(), -1, &needed, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, before);
  ReleaseDC(control, dc);
  RECT client = {};
  GetClientRect(control, &client);
  return {needed.right, client.right};
}

// text with the count-th character from first on made another that takes as much room.
std::string Swapped(std::string text, size_t first, size_t count) {
  for (size_t i = first; i < first + count; ++i)
    text[i] = text[i] == 'e' ? 'a' : text[i] == '1' ? '2' : std::isdigit(static_cast<unsigned char>(text[i])) ? '1' : 'e';
  return text;
}

// A debuggee run from a deep folder: "[1/N] " and its path are wider than the status line, which
// then draws the counter, the path's beginning, an ellipsis and the file name.
TEST_F(AllModules, StatusLineDrawsTheCounterAndTheFileNameOfADeepPath) {
  UseDebuggee(CopyDebuggee(MakeFolderOfLength(workDir_, 120)));
  std::string text;
  std::pair<LONG, LONG> widths;
  std::vector<uint32_t> drawn, empty, otherName, otherCounter, otherFolder;
  RunDialogScript(host_, kOriginDisasm, [&](ScriptedUser& user) {
    StatusWatch watch;
    user.TickAllModules();
    watch.Start(user);
    user.Press(IDC_SEARCHHOOK);
    user.WaitFor([&] { return host_.Boxes().size() == 1; }, "the worker's final box", kScanTimeoutMs);
    user.WaitFor([&] { return user.IsEnabled(IDC_SEARCHHOOK); }, "the scan buttons");
    // The first module's text, as the worker set it.
    ASSERT_FALSE(watch.texts.empty());
    text = watch.texts.front();
    const HWND status = user.Control(IDC_STATUS);
    widths = WidthIn(status, text);
    const size_t name = text.rfind('\\') + 1;
    drawn = DrawnBy(status, text);
    empty = DrawnBy(status, "");
    otherName = DrawnBy(status, Swapped(text, name, text.size() - name - 4));
    otherCounter = DrawnBy(status, Swapped(text, 1, 1));
    otherFolder = DrawnBy(status, Swapped(text, name - 40, 30));
    user.PressEscape();
  });

  ASSERT_EQ(text, StatusLine(1, Count(), MainExecutable().path));
  ASSERT_GT(widths.first, widths.second) << "the text fits the status line: " << text;
  EXPECT_TRUE(drawn != empty) << "nothing drawn";
  EXPECT_TRUE(drawn != otherName) << "the file name is not drawn: " << text;
  EXPECT_TRUE(drawn != otherCounter) << "the counter is not drawn: " << text;
  EXPECT_TRUE(drawn == otherFolder) << "the path's middle is drawn, not cut: " << text;
}

TEST_F(AllModules, TwoScansAtOnceBothFinishWithWholeLines) {
  ScanAll(2);

  std::vector<BoxRecord> boxes = host_.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_THAT(boxes, Each(Field(&BoxRecord::text, kDoneText)));
  EXPECT_NE(boxes[0].threadId, boxes[1].threadId) << "one worker each";
  std::string log = LogText();
  EXPECT_EQ(CountModuleLines(LogMessages(log)), 2 * Count());
  EXPECT_THAT(BrokenLines(log), IsEmpty());
}

// What a scan takes, it gives back: twenty all-modules hook searches of the patched debuggee one
// after the other, each measured once its worker has ended, and what the host holds after the last
// is what it held after the second (the first grows the heaps to what a scan needs). A scan that
// kept zlib1.dll's code copy (98,020 bytes) or its file would hold 1.7 MiB more. The private
// bytes get 1 MiB: scans that free all they take still move them, as the C runtime's heap grows by
// fragmentation (192 KiB over these scans here, 448 KiB over 22). The heap's live blocks get
// 128 KiB: of them only the stand-in's own records grow (23 KiB over these scans here).
TEST_F(AllModules, LaterScansKeepNoMoreMemory) {
  constexpr int kScans = 20;
  constexpr int64_t kPrivateTolerance = 1024 * 1024;
  constexpr int64_t kLiveTolerance = 128 * 1024;
  struct Held {
    int64_t privateBytes;
    int64_t live;
  };
  auto heldNow = [] {
    return Held{static_cast<int64_t>(standin::PrivateBytes()), static_cast<int64_t>(standin::HeapBytesInUse())};
  };
  Held afterSecond = {};
  Held afterLast = {};
  RunDialogScript(host_, kOriginDisasm, [&](ScriptedUser& user) {
    user.TickAllModules();
    const size_t threads = standin::ThreadCount();
    for (int scan = 1; scan <= kScans; ++scan) {
      user.WaitFor([&] { return user.IsEnabled(IDC_SEARCHHOOK); }, "the scan buttons");
      user.Press(IDC_SEARCHHOOK);
      user.WaitFor(
          [&] {
            const std::vector<BoxRecord> boxes = host_.Boxes();
            return boxes.size() == static_cast<size_t>(scan) && boxes.back().returnedAt != 0;
          },
          "the worker's final box", kScanTimeoutMs);
      user.WaitFor([&] { return standin::ThreadCount() <= threads; }, "the worker to end");
      if (scan == 2) afterSecond = heldNow();
    }
    afterLast = heldNow();
    user.PressEscape();
  });

  EXPECT_THAT(host_.Boxes(), Each(Field(&BoxRecord::text, kDoneText)));
  EXPECT_LT(afterLast.privateBytes - afterSecond.privateBytes, kPrivateTolerance)
      << "private bytes " << afterSecond.privateBytes << " after the second scan, " << afterLast.privateBytes
      << " after the last";
  EXPECT_LT(afterLast.live - afterSecond.live, kLiveTolerance)
      << "live heap bytes " << afterSecond.live << " after the second scan, " << afterLast.live << " after the last";
  std::printf("after the second scan and the last: private bytes %lld, %lld; live heap bytes %lld, %lld\n",
              static_cast<long long>(afterSecond.privateBytes), static_cast<long long>(afterLast.privateBytes),
              static_cast<long long>(afterSecond.live), static_cast<long long>(afterLast.live));
}

TEST_F(AllModules, HostServicesRunOnTheUserInterfaceThread) {
  ScanAll(1);

  std::vector<ServiceCall> calls = host_.ServiceCalls();
  EXPECT_THAT(calls, Each(Field(&ServiceCall::threadId, host_.UiThreadId())));
  size_t moduleLookups = static_cast<size_t>(
      std::count_if(calls.begin(), calls.end(), [](const ServiceCall& c) { return c.service == Service::FindModule; }));
  EXPECT_EQ(moduleLookups, Count() + ZlibFindings().named)
      << "one per module and one per hook destination named, each asked by the worker";
  ASSERT_EQ(host_.Boxes().size(), 1u);
  EXPECT_NE(host_.Boxes()[0].threadId, host_.UiThreadId());
}

TEST_F(AllModules, FinalBoxIsOwnedByTheMainWindowOnceTheDialogHasClosed) {
  StartScanAndCloseDialog();
  EXPECT_THAT(host_.Boxes(), IsEmpty()) << "the worker cannot have finished yet";

  // The worker's host calls are carried out by this thread, now outside the dialog.
  ASSERT_TRUE(PumpUntil([&] { return !host_.Boxes().empty(); })) << "the worker's final box never came";

  std::vector<BoxRecord> boxes = host_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kDoneText);
  EXPECT_EQ(boxes[0].caption, kDoneCaption);
  EXPECT_EQ(boxes[0].owner, host_.MainWindow());
  EXPECT_EQ(CountModuleLines(LogMessages(LogText())), Count());
}

TEST_F(AllModules, ClosingTheDebuggerStopsTheWorkerFirst) {
  StartScanAndCloseDialog();
  const size_t callsBeforeClose = host_.ServiceCalls().size();

  EXPECT_EQ(host_.ClosePlugin(), 0);

  std::vector<ServiceCall> calls = host_.ServiceCalls();
  auto closingLine = std::find_if(calls.rbegin(), calls.rend(),
                                  [](const ServiceCall& c) { return c.service == Service::AddToList; });
  ASSERT_NE(closingLine, calls.rend());
  EXPECT_TRUE(closingLine == calls.rbegin()) << "no host call after the closing line";
  auto servedWhileClosing = std::count_if(
      calls.begin() + static_cast<std::ptrdiff_t>(callsBeforeClose), closingLine.base() - 1, [](const ServiceCall& c) {
        return c.service == Service::FindModule || c.service == Service::ReadMemory || c.service == Service::Disasm;
      });
  EXPECT_GT(servedWhileClosing, 0) << "the waiting worker's calls are carried out before the closing line";
  EXPECT_EQ(host_.HostLog().back().text, "== Close Driftwarden Plugin ==");
  EXPECT_THAT(host_.Boxes(), IsEmpty()) << "a stopped worker shows no box";
  EXPECT_LT(CountModuleLines(LogMessages(LogText())), Count()) << "the worker stopped before the end";

  host_.UnloadPlugin();
  ASSERT_TRUE(PumpUntil([] { return GetModuleHandleA("Driftwarden.dll") == nullptr; }, 20000))
      << "a worker still holds the library";
  EXPECT_THAT(host_.Faults(), IsEmpty());
  std::string log = LogText();
  EXPECT_TRUE(EndsWithEndBanner(log)) << log;
  EXPECT_THAT(BrokenLines(log), IsEmpty());
}

} // namespace
