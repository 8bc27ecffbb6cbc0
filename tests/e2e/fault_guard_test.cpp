// The guard around one module's comparison: a real access violation, raised inside a host service
// or by the plug-in's own reading, becomes one log line with its code and address, and the next
// comparison runs normally, on the user-interface thread and on a scan worker alike.
#include <algorithm>
#include <iterator>

#include "tests/e2e/fixtures/compare_fixture.h"
#include "tests/e2e/helpers/expected_findings.h"
#include "tests/e2e/helpers/module_files.h"
#include "tests/standin/services/process_memory.h"

namespace {

using ::testing::ElementsAreArray;
using standin::DebuggeeReport;
using standin::Fault;
using standin::ScriptedUser;
using standin::Service;

constexpr DWORD kAccessViolation = 0xC0000005;

class FaultGuard : public CompareTest {
protected:
  // The access violations the host saw, in order.
  std::vector<Fault> AccessViolations() const {
    std::vector<Fault> faults = host_.Faults();
    faults.erase(
        std::remove_if(faults.begin(), faults.end(), [](const Fault& f) { return f.code != kAccessViolation; }),
        faults.end());
    return faults;
  }

  static std::string GuardLine(const Fault& fault) {
    return Text("-.- DoCompareInside Exception, code: %08x, addr: %08x", static_cast<unsigned>(fault.code),
                fault.address);
  }

  // The lines of a hook search of zlib1.dll that runs to its end: the poke's Diff and Hook lines
  // and the count.
  std::vector<std::string> CleanRunOfThePoke() const { return ExpectPatchFindings(host_.Debuggee()).Lines(); }
};

// ---- inside a host service, on the user-interface thread ----

struct ServiceCase {
  const char* name;
  Service service;
  bool moduleLineFirst; // whether the module line was written before the service faulted
};

void PrintTo(const ServiceCase& c, std::ostream* out) { *out << c.name; }

class FaultInService : public FaultGuard, public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(FaultInService, BecomesOneLineAndTheNextComparisonWorks) {
  host_.StartDebuggee(std::string(TEST_DEBUGGEE) + " --poke adler32_z+6");
  const DebuggeeReport& debuggee = host_.Debuggee();

  host_.FaultOnCall(GetParam().service, 1);
  AtTheDialog([&](ScriptedUser& user) {
    SearchHook(user, "zlib1");
    SearchHook(user, "zlib1");
  });

  const std::vector<Fault> faults = AccessViolations();
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].threadId, host_.UiThreadId());
  const std::string dialogLine = Text("[zlib1] pid: %d, Base: %X", debuggee.processId, debuggee.moduleBase);
  const std::string moduleLine = Text("[pid: %d] [0x%X] %s", debuggee.processId, debuggee.moduleBase,
                                      Lower(debuggee.modulePath).c_str());
  std::vector<std::string> expected = {dialogLine};
  if (GetParam().moduleLineFirst) expected.push_back(moduleLine);
  expected.insert(expected.end(), {GuardLine(faults[0]), dialogLine, moduleLine});
  const std::vector<std::string> clean = CleanRunOfThePoke();
  expected.insert(expected.end(), clean.begin(), clean.end());
  EXPECT_THAT(Messages(), ElementsAreArray(expected));
}

const ServiceCase kServiceCases[] = {
    {"FindModule", Service::FindModule, false},
    {"ReadMemory", Service::ReadMemory, true},
    {"Disasm", Service::Disasm, true},
};

INSTANTIATE_TEST_SUITE_P(Services, FaultInService, ::testing::ValuesIn(kServiceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultGuard, CanBeEnteredAgainAndAgain) {
  host_.StartDebuggee(std::string(TEST_DEBUGGEE) + " --poke adler32_z+6");
  const DebuggeeReport& debuggee = host_.Debuggee();
  const Service services[] = {Service::Disasm, Service::ReadMemory, Service::Disasm, Service::FindModule};
  AtTheDialog([&](ScriptedUser& user) {
    for (Service service : services) {
      host_.FaultOnCall(service, 1);
      SearchHook(user, "zlib1");
    }
    SearchHook(user, "zlib1");
  });

  const std::vector<Fault> faults = AccessViolations();
  ASSERT_EQ(faults.size(), std::size(services));
  const std::string dialogLine = Text("[zlib1] pid: %d, Base: %X", debuggee.processId, debuggee.moduleBase);
  const std::string moduleLine = Text("[pid: %d] [0x%X] %s", debuggee.processId, debuggee.moduleBase,
                                      Lower(debuggee.modulePath).c_str());
  const std::vector<std::string> messages = Messages();
  std::vector<std::string> expected;
  for (size_t i = 0; i < faults.size(); ++i) {
    expected.push_back(dialogLine);
    if (services[i] != Service::FindModule) expected.push_back(moduleLine);
    expected.push_back(GuardLine(faults[i]));
  }
  // The clean run: its module line, the poke's lines, and the closing line.
  expected.insert(expected.end(), {dialogLine, moduleLine});
  const std::vector<std::string> clean = CleanRunOfThePoke();
  expected.insert(expected.end(), clean.begin(), clean.end());
  EXPECT_THAT(messages, ElementsAreArray(expected));
}

// A fault in the middle of a hook search, once the module's file and its code's copy are held (a
// hundred KiB each): whichever way the comparison ends, they are freed, so scan after faulting
// scan the host's private bytes stay where they were.
TEST_F(FaultGuard, AFaultingComparisonKeepsNothingAllocated) {
  host_.StartDebuggee(std::string(TEST_DEBUGGEE) + " --poke adler32_z+6");
  constexpr int kScans = 30;
  size_t before = 0;
  size_t after = 0;
  AtTheDialog([&](ScriptedUser& user) {
    host_.FaultOnCall(Service::Disasm, 1); // one first, so the heap has grown to its size
    SearchHook(user, "zlib1");
    before = standin::PrivateBytes();
    for (int i = 0; i < kScans; ++i) {
      host_.FaultOnCall(Service::Disasm, 1);
      SearchHook(user, "zlib1");
    }
    after = standin::PrivateBytes();
  });
  ASSERT_EQ(AccessViolations().size(), static_cast<size_t>(kScans + 1));
  // A leak of the code's copy alone would be kScans times 98 KiB.
  EXPECT_LT(after, before + 1024 * 1024) << "before " << before << ", after " << after;
}

// ---- in the plug-in's own reading ----

// The host's record holds a path that runs, unterminated, into an unreadable page: the plug-in's
// copy of it faults, outside any host service. Three such faults in a row, then a clean module.
TEST_F(FaultGuard, FaultOfThePluginsOwnReadingIsCaughtAgainAndAgain) {
  constexpr uint32_t kPid = 4321;
  constexpr uint32_t kFaultyBase = 0x10000000;
  PeBuilder clean = fixture::PlainModule();
  clean.ImageBase(0x10100000); // and loaded there: nothing to relocate
  const std::vector<uint8_t> cleanFile = clean.Build();
  const std::string cleanPath = workDir_ + "\\clean.dll";
  fixture::WriteFile(cleanPath, cleanFile);
  standin::ScriptedModule faulty{workDir_ + "\\faulty.dll", kFaultyBase, {}};
  faulty.pathRunsIntoUnreadablePage = true;
  host_.UseScriptedProcess({kPid, {faulty, {cleanPath, static_cast<uint32_t>(clean.ImageBase()), clean.Map(cleanFile)}}, {}});

  AtTheDialog([&](ScriptedUser& user) {
    for (int i = 0; i < 3; ++i) SearchHook(user, "faulty.dll");
    SearchHook(user, "clean.dll");
  });

  const std::vector<Fault> faults = AccessViolations();
  ASSERT_EQ(faults.size(), 3u);
  HMODULE raisedIn = nullptr;
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(faults[0].address)), &raisedIn));
  EXPECT_EQ(raisedIn, GetModuleHandleA("Driftwarden.dll")) << "raised outside the plug-in's code";
  const std::string faultyLine = Text("[faulty.dll] pid: %d, Base: %X", kPid, kFaultyBase);
  std::vector<std::string> expected;
  for (const Fault& fault : faults) expected.insert(expected.end(), {faultyLine, GuardLine(fault)});
  // PlainModule's second section, executable as the builder makes every section, behind its IAT.
  expected.insert(
      expected.end(),
      {Text("[clean.dll] pid: %d, Base: %X", kPid, static_cast<uint32_t>(clean.ImageBase())),
       Text("[pid: %d] [0x%X] %s", kPid, static_cast<uint32_t>(clean.ImageBase()), Lower(cleanPath).c_str()),
       SectionLine(".s1", clean.ImageBase() + 0x2000, 0x100 - 8), "Complete: 0 byte diff"});
  EXPECT_THAT(Messages(), ElementsAreArray(expected));
}

// ---- inside a host service, for a scan worker ----

TEST_F(FaultGuard, WorkerLogsTheFaultOfItsHostCallAndGoesOn) {
  host_.StartDebuggee(TEST_DEBUGGEE);
  host_.FaultOnCall(Service::ReadMemory, 1);
  AtTheDialog([&](ScriptedUser& user) { SearchAllModules(user); });

  const std::vector<Fault> faults = AccessViolations();
  ASSERT_EQ(faults.size(), 1u);
  // The host's services run on its user-interface thread; the worker reports what happened there.
  EXPECT_EQ(faults[0].threadId, host_.UiThreadId());
  const std::vector<std::string> messages = Messages();
  const auto guard = std::find(messages.begin(), messages.end(), GuardLine(faults[0]));
  ASSERT_NE(guard, messages.end());
  EXPECT_EQ(std::count(messages.begin(), messages.end(), GuardLine(faults[0])), 1);
  const std::string pidPart = Text("[pid: %d] ", host_.Debuggee().processId);
  auto isModuleLine = [&](const std::string& line) { return line.rfind(pidPart, 0) == 0; };
  ASSERT_NE(guard, messages.begin());
  EXPECT_TRUE(isModuleLine(*(guard - 1))) << *(guard - 1);
  // Every later module is compared to its end.
  const long later = std::count_if(guard, messages.end(), isModuleLine);
  EXPECT_GT(later, 0);
  EXPECT_EQ(
      std::count_if(guard, messages.end(), [](const std::string& line) { return line.rfind("Complete: ", 0) == 0; }),
      later - std::count(guard, messages.end(), "Packing, skip"));
}

} // namespace
