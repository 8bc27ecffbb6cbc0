// Faults and load through the stand-in host: a host service that faults in the middle of an
// all-modules scan, a debuggee that ends or unloads a module while it is being scanned, a log that
// cannot be written, and many scans at once. Whatever happens, the debugger lives on, every scan
// ends with its box, and no log line is lost or broken.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <stdexcept>

#include "tests/debuggee/debuggee_signal.h"
#include "tests/e2e/fixtures/compare_fixture.h"
#include "tests/e2e/fixtures/scan_fixture.h"
#include "tests/standin/user/scripted_user.h"
#include "tests/support/log_reader.h"
#include "ui/resource_ids.h"

namespace {

using ::testing::Each;
using ::testing::ElementsAreArray;
using ::testing::Field;
using ::testing::IsEmpty;
using standin::BoxRecord;
using standin::Fault;
using standin::ScriptedUser;
using standin::Service;

constexpr DWORD kDebuggeeChangeTimeoutMs = 10000;
constexpr DWORD kHeldLogCallTimeoutMs = 20000;
constexpr DWORD kAccessViolation = 0xC0000005;
constexpr char kClosingHostLine[] = "== Close Driftwarden Plugin ==";
// Stands for each "Complete: N byte diff" line in an outline of the log.
constexpr char kComplete[] = "Complete";

// The log's messages with the Diff lines left out and each count line shortened to kComplete: what
// says which module was compared, what explains its findings, and whether its comparison ran to
// its end.
std::vector<std::string> Outline(const std::vector<std::string>& messages) {
  static const std::regex difference("Diff - .*");
  static const std::regex complete("Complete: \\d+ byte diff");
  std::vector<std::string> outline;
  for (const std::string& message : messages) {
    if (std::regex_match(message, difference)) continue;
    outline.push_back(std::regex_match(message, complete) ? kComplete : message);
  }
  return outline;
}

// How many of the expected lines are not among the found ones, each counted as often as expected.
size_t MissingLines(const std::vector<std::string>& expected, const std::vector<std::string>& found) {
  std::map<std::string, long> left;
  for (const std::string& line : found) ++left[line];
  size_t missing = 0;
  for (const std::string& line : expected)
    if (left[line]-- <= 0) ++missing;
  return missing;
}

void PrintFigures(int scansAtOnce, size_t linesWritten, int faultsInjected, size_t linesLost) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::printf("[  FIGURES ] %s.%s: scans at once: %d, log lines written: %lu, faults injected: %d, lines lost: %lu\n",
              test->test_suite_name(), test->name(), scansAtOnce, static_cast<unsigned long>(linesWritten),
              faultsInjected, static_cast<unsigned long>(linesLost));
  std::fflush(stdout);
}

LONGLONG Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

bool StartsWith(const char* text, const std::string& start) {
  return std::strncmp(text, start.c_str(), start.size()) == 0;
}

class FaultsAndLoad : public ScanTest {
protected:
  // Initialises the plug-in, runs script as the user at the scan dialog, who closes it, then
  // closes the plug-in as the debugger does.
  void AtTheDialog(const std::function<void(ScriptedUser&)>& script) {
    ASSERT_EQ(host_.InitPlugin(110), 0);
    standin::RunDialogScript(host_, kOriginDisasm, [&](ScriptedUser& user) {
      script(user);
      user.PressEscape();
    });
    EXPECT_EQ(host_.ClosePlugin(), 0);
  }

  void WaitForBoxes(ScriptedUser& user, size_t count, const char* what) {
    user.WaitFor([&] { return host_.Boxes().size() >= count; }, what, kScanTimeoutMs);
  }

  // Presses SearchHook once the scan buttons allow it.
  static void PressSearchHook(ScriptedUser& user) {
    user.WaitFor([&] { return user.IsEnabled(IDC_SEARCHHOOK); }, "the scan buttons");
    user.Press(IDC_SEARCHHOOK);
  }

  size_t ZlibIndex() const { return static_cast<size_t>(&Zlib() - &modules_.front()); }

  // In outline, the lines of module i's comparison run to its end: the module line, the Hook lines
  // of zlib1.dll's patches, the count.
  std::vector<std::string> CompletedOutline(size_t i) const {
    std::vector<std::string> lines = {ModuleLine(modules_[i])};
    if (i == ZlibIndex()) {
      const std::vector<std::string> hooks = ZlibFindings().ExplainedTexts();
      lines.insert(lines.end(), hooks.begin(), hooks.end());
    }
    lines.push_back(kComplete);
    return lines;
  }

  // A module that went while the scan ran: the list it was taken from had it.
  std::string ChangedModuleLine(const SnapshotModule& module) const {
    return OpenedLine(static_cast<uint32_t>(pid_), module.base, module.path) + ", changed while it was scanned, skip";
  }
  std::string DialogLine(const char* text, uint32_t base) const {
    return Text("[%s] pid: %u, Base: %X", text, static_cast<unsigned>(pid_), base);
  }

  // The debugger lived on: it closed the plug-in with its closing line, and nothing faulted.
  void ExpectTheHostClosedNormally() const {
    EXPECT_EQ(host_.HostLog().back().text, kClosingHostLine);
    EXPECT_THAT(host_.Faults(), IsEmpty());
  }

  void ExpectWholeLogEndingWithItsBanner() const {
    const std::string log = LogText();
    EXPECT_THAT(BrokenLines(log), IsEmpty());
    EXPECT_TRUE(EndsWithEndBanner(log)) << log;
  }
};

// ---- a host service faults on its nth call during an all-modules scan ----

struct MidScanFault {
  const char* name;
  Service service;
  int nth;
  bool inZlib; // whether the nth call belongs to zlib1.dll, else to the nth module
};

void PrintTo(const MidScanFault& c, std::ostream* out) { *out << c.name; }

class FaultMidScan : public FaultsAndLoad, public ::testing::WithParamInterface<MidScanFault> {};

TEST_P(FaultMidScan, IsOneLineAndTheScanGoesOnToItsBox) {
  const MidScanFault& fault = GetParam();
  const size_t faulted = fault.inZlib ? ZlibIndex() : static_cast<size_t>(fault.nth - 1);
  if (!fault.inZlib) {
    ASSERT_LT(faulted + 1, modules_.size()) << "no module after the faulted one";
  }
  host_.FaultOnCall(fault.service, fault.nth);
  AtTheDialog([&](ScriptedUser& user) {
    user.TickAllModules();
    user.Press(IDC_SEARCHHOOK);
    WaitForBoxes(user, 1, "the worker's final box");
  });

  // The worker raises the fault again on its own thread, under another code; the host's is the one.
  std::vector<Fault> faults = host_.Faults();
  faults.erase(std::remove_if(faults.begin(), faults.end(), [](const Fault& f) { return f.code != kAccessViolation; }),
               faults.end());
  ASSERT_EQ(faults.size(), 1u);
  const std::string guardLine = Text("-.- DoCompareInside Exception, code: %08x, addr: %08x",
                                     static_cast<unsigned>(faults[0].code), faults[0].address);
  // The faulted module's comparison ends at the guard line; every other one runs to its end.
  std::vector<std::string> expected;
  for (size_t i = 0; i < modules_.size(); ++i) {
    if (i != faulted) {
      const std::vector<std::string> completed = CompletedOutline(i);
      expected.insert(expected.end(), completed.begin(), completed.end());
      continue;
    }
    if (fault.service != Service::FindModule) expected.push_back(ModuleLine(modules_[i]));
    expected.push_back(guardLine);
  }
  expected.push_back(ScanSummary(modules_.size() - 1, faulted != ZlibIndex()));
  const std::vector<std::string> messages = LogMessages(LogText());
  const std::vector<std::string> outline = Outline(messages);
  EXPECT_THAT(outline, ElementsAreArray(expected));
  if (faulted != ZlibIndex()) ExpectZlibFindings(MessagesOfModule(messages, ModuleLine(Zlib())));

  std::vector<BoxRecord> boxes = host_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kDoneText);
  EXPECT_NE(boxes[0].threadId, host_.UiThreadId());
  EXPECT_EQ(host_.HostLog().back().text, kClosingHostLine);
  ExpectWholeLogEndingWithItsBanner();
  const size_t lost = MissingLines(expected, outline);
  EXPECT_EQ(lost, 0u);
  PrintFigures(1, messages.size(), static_cast<int>(faults.size()), lost);
}

// One FindModule call per module before zlib1.dll, whose hook destinations are looked up too; a
// module's first memory read is the copy of its first section (its import slots are read after);
// only zlib1.dll's differences are disassembled.
const MidScanFault kMidScanFaults[] = {
    {"FindModuleOfTheThirdModule", Service::FindModule, 3, false},
    {"ReadMemoryOfTheFirstModule", Service::ReadMemory, 1, false},
    {"DisasmAtZlibsSecondDifference", Service::Disasm, 2, true},
};

INSTANTIATE_TEST_SUITE_P(Services, FaultMidScan, ::testing::ValuesIn(kMidScanFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the debuggee ends, or unloads zlib1.dll, while an all-modules scan runs ----

struct MidScanChange {
  const char* name;
  const char* action;  // the debuggee's --on-signal
  size_t beforeModule; // set off as the worker's status line turns to this module (from 1)
};

void PrintTo(const MidScanChange& c, std::ostream* out) { *out << c.name; }

class DebuggeeChangesMidScan : public FaultsAndLoad, public ::testing::WithParamInterface<MidScanChange> {
protected:
  // Tells the debuggee to act and waits until it has: its process gone, or zlib1.dll.
  bool ChangeDebuggee(HANDLE signal, HANDLE process, uint32_t zlibBase) {
    SetEvent(signal);
    if (std::strcmp(GetParam().action, "exit") == 0)
      return WaitForSingleObject(process, kDebuggeeChangeTimeoutMs) == WAIT_OBJECT_0;
    for (DWORD start = GetTickCount(); GetTickCount() - start < kDebuggeeChangeTimeoutMs; Sleep(10)) {
      std::vector<SnapshotModule> now = ModulesOf(pid_);
      if (std::none_of(now.begin(), now.end(), [&](const SnapshotModule& m) { return m.base == zlibBase; }))
        return true;
    }
    return false;
  }

  bool IsGone(size_t module) const {
    return std::strcmp(GetParam().action, "exit") == 0 ? module + 1 >= GetParam().beforeModule : module == ZlibIndex();
  }
};

TEST_P(DebuggeeChangesMidScan, ScanEndsWithItsBoxAndTheDebuggerLivesOn) {
  UseDebuggee(std::string(TEST_DEBUGGEE) + kPatchFlags + " --on-signal " + GetParam().action);
  ASSERT_LT(GetParam().beforeModule, modules_.size());
  HANDLE signal = OpenEventA(EVENT_MODIFY_STATE, FALSE, DebuggeeSignalName(pid_).c_str());
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid_);
  ASSERT_NE(signal, nullptr);
  ASSERT_NE(process, nullptr);
  const uint32_t zlibBase = Zlib().base;
  const std::string trigger = "[" + std::to_string(GetParam().beforeModule) + "/";
  bool signalled = false; // the dialog's thread only
  std::atomic<bool> changed{false};

  AtTheDialog([&](ScriptedUser& user) {
    user.TickAllModules();
    // The worker waits while its status text is set, so the change comes before that module.
    user.Watch(IDC_STATUS, WM_SETTEXT, [&](WPARAM, LPARAM text) {
      if (signalled || !StartsWith(reinterpret_cast<const char*>(text), trigger)) return;
      signalled = true;
      changed = ChangeDebuggee(signal, process, zlibBase);
    });
    user.Press(IDC_SEARCHHOOK);
    WaitForBoxes(user, 1, "the worker's final box");
    // The dialog still works: zlib1.dll is no longer there to be found.
    user.TickAllModules();
    user.Type("zlib1");
    user.Press(IDC_SEARCHHOOK);
    WaitForBoxes(user, 2, "the box of the one-module search");
  });
  CloseHandle(signal);
  CloseHandle(process);

  ASSERT_TRUE(changed) << "the debuggee did not " << GetParam().action << " in time";
  std::vector<std::string> expected;
  size_t compared = 0;
  for (size_t i = 0; i < modules_.size(); ++i) {
    if (IsGone(i)) {
      expected.push_back(ChangedModuleLine(modules_[i]));
    } else {
      const std::vector<std::string> completed = CompletedOutline(i);
      expected.insert(expected.end(), completed.begin(), completed.end());
      ++compared;
    }
  }
  expected.push_back(ScanSummary(compared, !IsGone(ZlibIndex())));
  expected.push_back(DialogLine("zlib1", 0));
  const std::vector<std::string> messages = LogMessages(LogText());
  EXPECT_THAT(Outline(messages), ElementsAreArray(expected));

  std::vector<BoxRecord> boxes = host_.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, kDoneText);
  EXPECT_EQ(boxes[1].text, "module not found");
  ExpectTheHostClosedNormally();
  ExpectWholeLogEndingWithItsBanner();
  const size_t lost = MissingLines(expected, Outline(messages));
  EXPECT_EQ(lost, 0u);
  PrintFigures(1, messages.size(), 0, lost);
}

const MidScanChange kMidScanChanges[] = {
    {"ExitsBeforeTheThirdModule", "exit", 3},
    // Once the host has listed the modules for the first one, zlib1.dll must not be served stale.
    {"UnloadsZlibBeforeTheSecondModule", "unload", 2},
};

INSTANTIATE_TEST_SUITE_P(Debuggee, DebuggeeChangesMidScan, ::testing::ValuesIn(kMidScanChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the log cannot be written ----

// A second process that holds a file (log_holder.exe) until it is let go.
class FileHolder {
public:
  FileHolder(const std::string& path, const char* mode) {
    const std::string tag = std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount());
    const std::string readyName = "log_holder_ready_" + tag;
    const std::string releaseName = "log_holder_release_" + tag;
    ready_ = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    release_ = CreateEventA(nullptr, TRUE, FALSE, releaseName.c_str());
    if (ready_ == nullptr || release_ == nullptr) throw std::runtime_error("cannot make the holder's events");
    std::string command = std::string("\"") + LOG_HOLDER + "\" \"" + path + "\" " + mode + " " + readyName + " " +
                          releaseName;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
      throw std::runtime_error("cannot start " + command);
    CloseHandle(started.hThread);
    process_ = started.hProcess;
    // Ends the holder with this process, should a failed test end it first.
    job_ = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job_ != nullptr && SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits))
      AssignProcessToJobObject(job_, process_);
    HANDLE either[] = {ready_, process_};
    if (WaitForMultipleObjects(2, either, FALSE, kDebuggeeChangeTimeoutMs) != WAIT_OBJECT_0)
      throw std::runtime_error("the holder did not take " + path);
  }
  ~FileHolder() {
    SetEvent(release_);
    if (WaitForSingleObject(process_, kDebuggeeChangeTimeoutMs) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
    CloseHandle(process_);
    if (job_ != nullptr) CloseHandle(job_);
    CloseHandle(ready_);
    CloseHandle(release_);
  }
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

private:
  HANDLE ready_ = nullptr;
  HANDLE release_ = nullptr;
  HANDLE process_ = nullptr;
  HANDLE job_ = nullptr;
};

struct UnwritableLog {
  const char* name;
  const char* folder;  // the host's current directory; the test's own when null
  const char* holding; // how a second process holds an existing log; none when null
  bool written;        // whether the scans' lines still reach the file
};

void PrintTo(const UnwritableLog& c, std::ostream* out) { *out << c.name; }

class LogCannotBeWritten : public FaultsAndLoad, public ::testing::WithParamInterface<UnwritableLog> {};

TEST_P(LogCannotBeWritten, ScansGoOnAndTheLogHoldsNothingUnwritten) {
  const UnwritableLog& place = GetParam();
  const std::string folder = place.folder ? place.folder : workDir_;
  const std::string logPath = folder + "\\Driftwarden.log";
  const std::string earlier = "what an earlier program left\r\n";
  std::optional<FileHolder> holder;
  if (place.holding) {
    std::ofstream(logPath, std::ios::binary) << earlier;
    holder.emplace(logPath, place.holding);
  } else {
    HANDLE probe = CreateFileA((folder + "\\probe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
    ASSERT_EQ(probe, INVALID_HANDLE_VALUE) << "files can be made in " << folder;
  }
  ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str())) << folder;
  // Far less than the holder holds: a plug-in that waits for its lock is ended, not waited for.
  host_.SetCallTimeout(kHeldLogCallTimeoutMs);

  AtTheDialog([&](ScriptedUser& user) {
    user.Type("zlib1");
    user.Press(IDC_SEARCHHOOK);
    WaitForBoxes(user, 1, "the box of the one-module search");
    user.TickAllModules();
    PressSearchHook(user);
    WaitForBoxes(user, 2, "the worker's final box");
  });
  holder.reset();
  ASSERT_TRUE(SetCurrentDirectoryA(workDir_.c_str()));

  ExpectTheHostClosedNormally();
  // Besides the greeting and closing lines, the log window shows the findings of both scans at their
  // addresses and, when the log lacks their lines, each scan says so once, as its box does.
  const std::vector<standin::HostLogLine> once = ZlibFindings().explained;
  std::vector<standin::HostLogLine> findings = once;
  findings.insert(findings.end(), once.begin(), once.end());
  std::vector<standin::HostLogLine> shown;
  size_t logNotWritten = 0;
  const std::string aboutTheLog = "Not written - " + logPath + ": ";
  for (const standin::HostLogLine& line : ScanLinesInTheLogWindow()) {
    if (StartsWith(line.text.c_str(), aboutTheLog))
      ++logNotWritten;
    else if (!StartsWith(line.text.c_str(), "Not written - "))
      shown.push_back(line);
  }
  EXPECT_THAT(shown, ElementsAreArray(findings));
  EXPECT_EQ(logNotWritten, place.written ? 0u : 2u);
  if (place.written)
    EXPECT_THAT(host_.Boxes(), Each(Field(&BoxRecord::text, kDoneText)));
  else
    EXPECT_THAT(host_.Boxes(),
                Each(Field(&BoxRecord::text,
                           ::testing::StartsWith("Done. Driftwarden.log could not be written:\n\n" + aboutTheLog))));
  std::ifstream file(logPath, std::ios::binary);
  EXPECT_EQ(file.is_open(), place.holding != nullptr) << logPath;
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const size_t kept = place.holding ? earlier.size() : 0;
  ASSERT_EQ(text.compare(0, kept, earlier, 0, kept), 0) << "what was there is kept: " << text;
  const std::string added = text.substr(kept);

  std::vector<std::string> expected; // in outline
  if (place.written) {
    expected = CompletedOutline(ZlibIndex());
    expected.insert(expected.begin(), DialogLine("zlib1", Zlib().base));
    for (size_t i = 0; i < modules_.size(); ++i) {
      const std::vector<std::string> completed = CompletedOutline(i);
      expected.insert(expected.end(), completed.begin(), completed.end());
    }
    expected.push_back(ScanSummary(modules_.size(), true));
    EXPECT_TRUE(EndsWithEndBanner(added)) << added;
  } else {
    EXPECT_EQ(added, "") << "the log could not be opened, yet something was added";
  }
  EXPECT_THAT(BrokenLines(added), IsEmpty());
  const std::vector<std::string> outline = Outline(LogMessages(added));
  EXPECT_THAT(outline, ElementsAreArray(expected));
  const size_t lost = MissingLines(expected, outline);
  PrintFigures(1, LogMessages(added).size(), 0, lost);
}

const UnwritableLog kUnwritableLogs[] = {
    {"FolderReadOnly", "Z:\\sys", nullptr, false}, // sysfs: nobody, not even root, makes a file there
    {"HeldWithoutSharing", nullptr, "exclusive", false},
    // Wine lets writes into a locked range through; the plug-in must only not wait for a lock
    // that it cannot get.
    {"LockedWhole", nullptr, "locked", true},
};

INSTANTIATE_TEST_SUITE_P(Places, LogCannotBeWritten, ::testing::ValuesIn(kUnwritableLogs),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- many scans at once ----

// The most scans running at one moment, given when each started and when each ended.
int MostAtOnce(const std::vector<LONGLONG>& starts, const std::vector<LONGLONG>& ends) {
  std::vector<std::pair<LONGLONG, int>> events;
  for (LONGLONG at : starts) events.push_back({at, +1});
  for (LONGLONG at : ends) events.push_back({at, -1});
  std::sort(events.begin(), events.end()); // an end before a start at the same moment
  int running = 0, most = 0;
  for (const auto& event : events) most = std::max(most, running += event.second);
  return most;
}

TEST_F(FaultsAndLoad, FourAllModulesScansAndOneModuleScanAtOnceKeepEveryLine) {
  constexpr int kWorkers = 4;
  // When each scan started, as the dialog's thread saw it: a worker's first status text, the
  // one-module scan's reading of the edit box.
  std::vector<LONGLONG> starts;
  std::atomic<bool> ownScanPressed{false};
  std::vector<std::string> alone; // the messages of one all-modules scan run alone
  AtTheDialog([&](ScriptedUser& user) {
    user.Type("zlib1"); // kept while the check box disables the edit box
    user.TickAllModules();
    user.Watch(IDC_STATUS, WM_SETTEXT, [&](WPARAM, LPARAM text) {
      if (StartsWith(reinterpret_cast<const char*>(text), "[1/")) starts.push_back(Now());
    });
    user.Watch(IDC_DLLNAME, WM_GETTEXT, [&, seen = false](WPARAM, LPARAM) mutable {
      if (ownScanPressed && !seen) starts.push_back(Now());
      seen = seen || ownScanPressed;
    });
    user.Press(IDC_SEARCHHOOK);
    WaitForBoxes(user, 1, "the final box of the scan alone");
    alone = LogMessages(LogText());

    for (int i = 0; i < kWorkers; ++i) PressSearchHook(user);
    // Reaches the check box once the presses have been handled, so they all scan every module.
    user.Press(IDC_SCANALL);
    ownScanPressed = true;
    PressSearchHook(user);
    WaitForBoxes(user, 2 + kWorkers, "every scan's box");
  });

  // Every scan's box: the workers' and the one of the user-interface thread's own scan.
  std::vector<BoxRecord> boxes = host_.Boxes();
  ASSERT_EQ(boxes.size(), 2u + kWorkers);
  EXPECT_THAT(boxes, Each(Field(&BoxRecord::text, kDoneText)));
  std::vector<LONGLONG> ends;
  for (const BoxRecord& box : boxes) ends.push_back(box.calledAt);
  EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                          [&](const BoxRecord& box) { return box.threadId == host_.UiThreadId(); }),
            1)
      << "the one-module scan's box, and the workers' from their own threads";
  ASSERT_EQ(starts.size(), 2u + kWorkers) << "a scan that did not start";

  // The scan alone compared every module to its end; the others wrote what it wrote, each.
  std::vector<std::string> aloneOutline;
  for (size_t i = 0; i < modules_.size(); ++i) {
    const std::vector<std::string> completed = CompletedOutline(i);
    aloneOutline.insert(aloneOutline.end(), completed.begin(), completed.end());
  }
  aloneOutline.push_back(ScanSummary(modules_.size(), true));
  EXPECT_THAT(Outline(alone), ElementsAreArray(aloneOutline));
  const std::vector<std::string> zlibAlone = MessagesOfModule(alone, ModuleLine(Zlib()));
  ExpectZlibFindings(zlibAlone);
  std::vector<std::string> expected;
  for (int i = 0; i < kWorkers; ++i) expected.insert(expected.end(), alone.begin(), alone.end());
  expected.push_back(DialogLine("zlib1", Zlib().base));
  expected.insert(expected.end(), zlibAlone.begin(), zlibAlone.end());

  const std::vector<std::string> all = LogMessages(LogText());
  ASSERT_GE(all.size(), alone.size());
  const std::vector<std::string> atOnce(all.begin() + static_cast<std::ptrdiff_t>(alone.size()), all.end());
  const size_t lost = MissingLines(expected, atOnce);
  EXPECT_EQ(lost, 0u);
  EXPECT_EQ(MissingLines(atOnce, expected), 0u) << "lines that no scan wrote";
  ExpectTheHostClosedNormally();
  ExpectWholeLogEndingWithItsBanner();
  const int mostAtOnce = MostAtOnce(starts, ends);
  EXPECT_GE(mostAtOnce, 2);
  PrintFigures(mostAtOnce, atOnce.size(), 0, lost);
}

} // namespace
