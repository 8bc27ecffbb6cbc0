// A module the debuggee unloads while the plug-in compares it: whatever was read of it by then
// tells nothing of it, so the comparison ends as changed while it was scanned, with no finding,
// no clean record and nothing restored.
#include <windows.h>

#include <algorithm>
#include <fstream>

#include "tests/debuggee/debuggee_signal.h"
#include "tests/e2e/fixtures/restore_fixture.h"
#include "tests/standin/user/scripted_user.h"
#include "tests/support/json_check.h"

namespace {

using standin::DebuggeeReport;
using standin::ScriptedUser;
using standin::Service;

constexpr DWORD kUnloadTimeoutMs = 10000;

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// Lines that say something about a module's code, tables or headers, or what a restore wrote.
bool IsFindingOrWrite(const std::string& line) {
  for (const char* kind : {"Diff - ", "Hook - ", "Zero - ", "Iat - ", "Eat - ", "Header - ", "Restored - "})
    if (StartsWith(line, kind)) return true;
  return false;
}

// Whether an image mapping still starts at base in the process.
bool ImageAt(HANDLE process, uint32_t base) {
  MEMORY_BASIC_INFORMATION region{};
  return VirtualQueryEx(process, reinterpret_cast<void*>(uintptr_t{base}), &region, sizeof region) == sizeof region &&
         region.Type == MEM_IMAGE && region.AllocationBase == reinterpret_cast<void*>(uintptr_t{base});
}

// Where in a comparison zlib1.dll goes: the first call of the host's service about the address.
struct VanishPoint {
  const char* name;
  Service service;
  uint32_t (*address)(const DebuggeeReport& debuggee);
  // Instead of the unload: the read gives zeros for the address's page, whole, as Wine gives them
  // while the loader fills the view of a module loaded again at its base.
  bool reloaded = false;
};

void PrintTo(const VanishPoint& point, std::ostream* out) { *out << point.name; }

class VanishingModule : public RestoreTest, public ::testing::WithParamInterface<VanishPoint> {
protected:
  // The module records of the report about zlib1.dll that call it clean.
  int CleanRecordsOfZlib() const {
    std::ifstream report(ReportPath(), std::ios::binary);
    int clean = 0;
    for (std::string line; std::getline(report, line);) {
      const JsonLine record = ReadRecordLine(line + "\n");
      if (record.Value("record") == "module" && record.Value("base") == Text("0x%08X", host_.Debuggee().moduleBase) &&
          record.Value("clean") == "true")
        ++clean;
    }
    return clean;
  }
};

// zlib1.dll is hooked (code, export entry); the debuggee unloads it when the host is asked for the
// point's service at its address, and the host serves the call once it has gone (or it reads as
// reloaded there). Restore searches it, finds it changed, and writes nothing.
TEST_P(VanishingModule, EndsAsChangedWhileScannedAndNothingIsRestored) {
  StartDebuggee("--jump crc32 --eat zlibVersion --on-signal unload");
  if (HasFatalFailure()) return;
  const DebuggeeReport& debuggee = host_.Debuggee();
  ASSERT_EQ(debuggee.hooks.size(), 1u);
  ASSERT_EQ(debuggee.exportEntries.size(), 1u);
  const uint32_t base = debuggee.moduleBase;
  HANDLE signal = OpenEventA(EVENT_MODIFY_STATE, FALSE, DebuggeeSignalName(debuggee.processId).c_str());
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, debuggee.processId);
  ASSERT_NE(signal, nullptr);
  ASSERT_NE(process, nullptr);
  bool unloaded = GetParam().reloaded;
  if (GetParam().reloaded) {
    host_.ZeroReadOnceAt(GetParam().address(debuggee));
  } else {
    host_.BeforeServiceAt(GetParam().service, GetParam().address(debuggee), [&] {
      SetEvent(signal);
      for (DWORD start = GetTickCount(); !unloaded && GetTickCount() - start < kUnloadTimeoutMs; Sleep(1))
        unloaded = !ImageAt(process, base);
    });
  }

  AtTheDialog([&](ScriptedUser& user) {
    user.Type("zlib1");
    PressRestore(user);
  });
  CloseHandle(signal);
  CloseHandle(process);

  ASSERT_TRUE(unloaded) << "the debuggee did not unload zlib1.dll in time";
  const std::vector<std::string> messages = Messages();
  const std::string changed = Text("[pid: %u] [0x%X] %s, changed while it was scanned, skip",
                                   static_cast<unsigned>(debuggee.processId), base, Lower(debuggee.modulePath).c_str());
  EXPECT_NE(std::find(messages.begin(), messages.end(), changed), messages.end()) << changed;
  for (const std::string& line : messages) EXPECT_FALSE(IsFindingOrWrite(line)) << line;
  EXPECT_TRUE(host_.Writes().empty());
  EXPECT_EQ(CleanRecordsOfZlib(), 0);
}

const VanishPoint kVanishPoints[] = {
    // The copy's read of the first section, which then comes back short.
    {"DuringTheCopy", Service::ReadMemory, [](const DebuggeeReport& d) { return d.patches[0].address; }},
    // The same read whole, of a view the loader is still filling: the module is mapped after it.
    {"ReloadedDuringTheCopy", Service::ReadMemory, [](const DebuggeeReport& d) { return d.patches[0].address; }, true},
    // The walk's disassembly of the first changed place, once the copy is taken.
    {"AfterTheCopy", Service::Disasm, [](const DebuggeeReport& d) { return d.patches[0].address; }},
    // The naming of the hook's destination, before the import slots are checked.
    {"BeforeTheImportCheck", Service::FindModule, [](const DebuggeeReport& d) { return d.hooks[0].destination; }},
    // The naming of the changed export entry's destination.
    {"DuringTheExportCheck", Service::FindModule,
     [](const DebuggeeReport& d) { return d.exportEntries[0].destination; }},
};

INSTANTIATE_TEST_SUITE_P(Points, VanishingModule, ::testing::ValuesIn(kVanishPoints),
                         [](const auto& info) { return std::string(info.param.name); });

// The users' case: a thread loads and unloads a DLL without pause while every module is searched
// and restored three times; nothing is found, nothing written. manyslots.dll's 65,536 import slots
// keep the loader long at each load and unload, so the searches often copy it meanwhile.
TEST_F(RestoreTest, ModuleLoadedAndUnloadedInALoopIsNeverRestored) {
  StartDebuggee("--load-loop manyslots.dll");
  if (HasFatalFailure()) return;
  AtTheDialog([&](ScriptedUser& user) {
    user.TickAllModules();
    for (int run = 0; run < 3; ++run) PressRestore(user);
  });
  const std::vector<std::string> messages = Messages();
  for (const std::string& line : messages) EXPECT_FALSE(IsFindingOrWrite(line)) << line;
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& line) { return StartsWith(line, "Summary - "); }),
            3);
  EXPECT_TRUE(host_.Writes().empty());
}

} // namespace
