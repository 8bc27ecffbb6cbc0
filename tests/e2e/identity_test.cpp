// A hostile debuggee lies about its modules: its loader list gives a module another base or size,
// or the file on disk is no longer the one it loaded. Each lie gives one line naming what
// disagrees, no finding about the module, and a restore that writes nothing into it. The list
// lies, the replaced files and the same-layout file run against both hosts.
#include <windows.h>

#include <algorithm>
#include <regex>

#include "tests/e2e/fixtures/hosts_fixture.h"
#include "tests/e2e/fixtures/restore_fixture.h"
#include "tests/e2e/helpers/expected_findings.h"
#include "tests/e2e/helpers/report_file.h"
#include "tests/standin/process/swapped_file_remover.h"
#include "tests/standin/user/scripted_user.h"

namespace {

using standin::DebuggeeReport;
using standin::HostLogLine;
using standin::ScriptedUser;
using standin::SwappedFileRemover;

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Lines that would say something about the module's code or tables.
bool IsFinding(const std::string& line) {
  for (const char* kind : {"Diff - ", "Hook - ", "Zero - ", "Iat - ", "Eat - ", "Header - "})
    if (StartsWith(line, kind)) return true;
  return false;
}

struct ListLie {
  const char* name;
  const char* flags;
  // The skip line's reason, from the entry as the debuggee left it.
  std::string (*reason)(const DebuggeeReport::ListedEntry& entry, uint32_t mapped);
};

void PrintTo(const ListLie& lie, std::ostream* out) { *out << lie.name; }

// The host's read of size bytes from address, page by page, 0 where a page cannot be read.
std::vector<uint8_t> BytesInHost(HostUnderTest& host, uint64_t address, size_t size) {
  constexpr uint32_t kPage = 0x1000;
  std::vector<uint8_t> bytes(size);
  for (size_t at = 0; at < size; at += kPage) {
    const auto part = static_cast<uint32_t>(std::min<size_t>(kPage, size - at));
    if (!host.Read(bytes.data() + at, address + at, part)) std::fill_n(bytes.data() + at, part, 0);
  }
  return bytes;
}

using ForgedEntry = WithHostAnd<HostsTest, ListLie>;

// Restore after a search of every module: the lying module's line says why it was not compared,
// nothing is found in it, and not one byte of the debuggee is written, though its code is hooked.
TEST_P(ForgedEntry, IsNamedAndNothingIsWritten) {
  const ListLie& lie = TheCase();
  host_->StartDebuggee(std::string(TEST_DEBUGGEE) + " " + lie.flags);
  const DebuggeeReport& debuggee = host_->Debuggee();
  ASSERT_EQ(debuggee.listedEntries.size(), 1u);
  const DebuggeeReport::ListedEntry entry = debuggee.listedEntries[0];
  MEMORY_BASIC_INFORMATION region{};
  uint32_t mapped = 0;
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, debuggee.processId);
  ASSERT_NE(process, nullptr);
  for (uintptr_t at = entry.image;
       VirtualQueryEx(process, reinterpret_cast<void*>(at), &region, sizeof region) == sizeof region &&
       region.AllocationBase == reinterpret_cast<void*>(uintptr_t{entry.image});
       at += region.RegionSize)
    mapped += static_cast<uint32_t>(region.RegionSize);
  CloseHandle(process);
  const std::vector<uint8_t> zlibBefore = BytesInHost(*host_, debuggee.moduleBase, 0x20000);

  InTheHost([](HostUnderTest& host) { host.Restore(); });

  const std::vector<std::string> messages = Messages();
  const std::string skip =
      OpenedLine(debuggee.processId, entry.base, entry.path) + ", " + lie.reason(entry, mapped) + ", skip";
  EXPECT_NE(std::find(messages.begin(), messages.end(), skip), messages.end()) << skip;
  for (const std::string& line : messages) EXPECT_FALSE(IsFinding(line)) << line;
  EXPECT_TRUE(host_->Writes().empty());
  EXPECT_EQ(BytesInHost(*host_, debuggee.moduleBase, zlibBefore.size()), zlibBefore);
}

INSTANTIATE_TEST_SUITE_P(Lies, ForgedEntry,
                         ::testing::Combine(BothHostKinds(), ::testing::Values(
                             // zlib1.dll listed a page above where it lies; its jump stays unrestored rather than
                             // compared at the wrong base.
                             ListLie{"MovedBase", "--jump crc32 --list-base zlib1.dll 0x1000",
                                     [](const DebuggeeReport::ListedEntry& entry, uint32_t) {
                                       return "no image is mapped at the base: it lies inside the image at " +
                                              ExpectedAddress(entry.image);
                                     }},
                             // The program listed over half the address space: the debugger's first match for every
                             // module inside it is the program's record.
                             ListLie{"HugeMainModule", "--jump crc32 --list-size test_debuggee.exe 0x7FFF0000",
                                     [](const DebuggeeReport::ListedEntry& entry, uint32_t mapped) {
                                       return Text("the module list gives 0x%X bytes, 0x%X bytes mapped", entry.size,
                                                   mapped);
                                     }})),
                         [](const auto& info) { return HostName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name; });

struct FileSwap {
  const char* name;
  const char* kind;
  const char* reasonStart; // of the skip line's reason
};

void PrintTo(const FileSwap& swap, std::ostream* out) { *out << swap.name; }

using ReplacedFile = WithHostAnd<HostsTest, FileSwap>;
using Identity = WithHost<HostsTest>;

// The file on disk is another DLL, or the same DLL of another build: it is not the image in
// memory, so nothing is compared against it.
TEST_P(ReplacedFile, IsNotTheLoadedImage) {
  const FileSwap& swap = TheCase();
  SwappedFileRemover remover;
  host_->StartDebuggee(std::string(TEST_DEBUGGEE) + " --replace-file " + swap.kind);
  const DebuggeeReport& debuggee = host_->Debuggee();
  ASSERT_EQ(debuggee.swappedFiles.size(), 1u);
  remover.path = debuggee.swappedFiles[0].path;

  InTheHost([](HostUnderTest& host) { host.SearchHook("zlib1copy"); });
  host_->StopDebugging();

  const std::vector<std::string> messages = Messages();
  ASSERT_FALSE(messages.empty());
  const std::string module = Lower(remover.path);
  const std::string& last = messages.back();
  EXPECT_NE(last.find(module + ", " + swap.reasonStart), std::string::npos) << last;
  EXPECT_TRUE(EndsWith(last, ", skip")) << last;
  for (const std::string& line : messages) EXPECT_FALSE(IsFinding(line)) << line;
}

// Headers made unreadable in memory cannot tell whether the file is the loaded build, nor are
// they erased: the module is skipped, nothing compared against its file, nothing restored. In
// OllyDbg alone: the x32dbg plug-in reads through the process handle where the debugger's read
// fails, and Wine's ReadProcessMemory reads a no-access page (Windows' refuses it).
TEST_F(CompareTest, HeadersThatCannotBeReadAreNotErasedAndNothingIsCompared) {
  host_.StartDebuggee(std::string(TEST_DEBUGGEE) + " --jump crc32 --noaccess-headers");
  const DebuggeeReport debuggee = host_.Debuggee(); // a copy: it outlives the debuggee

  AtTheDialog([&](ScriptedUser& user) { SearchHook(user, "zlib1"); });
  host_.StopDebugging();

  const std::vector<std::string> messages = Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), OpenedLine(debuggee.processId, debuggee.moduleBase, debuggee.modulePath) +
                                 ", its headers in memory cannot be read to check its file, skip");
  for (const std::string& line : messages) EXPECT_FALSE(IsFinding(line)) << line;
}

INSTANTIATE_TEST_SUITE_P(Files, ReplacedFile,
                         ::testing::Combine(BothHostKinds(),
                                            ::testing::Values(FileSwap{"AnotherDll", "other",
                                                                       "the file is not the loaded image: 0x"},
                                                              FileSwap{"AnotherBuild", "rebuilt",
                                                                       "the file is not the loaded image: another build "
                                                                       "(time stamp 0x"})),
                         [](const auto& info) { return HostName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name; });

// The file on disk is the same library relinked: the same section table and size, but another
// time stamp, entry point, code and export. A search of every module and a restore: one Header
// line names the fields that differ, also in the log window at the base; the module is compared,
// but not one byte of it is written back from the other file, and its record is not clean. Nor is
// the slot of zimport.dll that imports from it checked against, or restored from, that file: its
// line says why.
TEST_P(Identity, AFileOfTheSameLayoutIsNotTheImageAndNothingIsRestoredInIt) {
  SwappedFileRemover remover;
  host_->StartDebuggee(std::string(TEST_DEBUGGEE) + " --replace-file relinked");
  const DebuggeeReport& debuggee = host_->Debuggee();
  ASSERT_EQ(debuggee.swappedFiles.size(), 1u);
  remover.path = debuggee.swappedFiles[0].path;
  const auto copy = std::find_if(
      debuggee.otherModules.begin(), debuggee.otherModules.end(),
      [&](const DebuggeeReport::LoadedModule& module) { return Lower(module.path) == Lower(remover.path); });
  ASSERT_NE(copy, debuggee.otherModules.end());
  const uint64_t base = copy->base;
  const std::vector<uint8_t> before = BytesInHost(*host_, base, 0x20000);

  InTheHost([](HostUnderTest& host) { host.Restore(); });

  const std::string line = Text(
      "Header - [%s] zlib1copy.dll: the file is not the loaded image: the headers in "
      "memory differ in time stamp, entry point; nothing in it is restored",
      ExpectedAddress(base).c_str());
  const std::vector<std::string> messages = Messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), line), messages.end()) << line;
  EXPECT_THAT(host_->LinesShown(), ::testing::Contains(ShownLine{base, line}));
  EXPECT_TRUE(host_->Writes().empty());
  EXPECT_EQ(BytesInHost(*host_, base, before.size()), before);
  for (const std::string& message : messages) EXPECT_EQ(message.find("Iat - [0x"), std::string::npos) << message;
  const std::regex importer("Iat - import \\d+ \\(zlib1copy\\.dll\\): its file is not the loaded image");
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                          [&](const std::string& message) { return std::regex_match(message, importer); }));
  const std::vector<JsonLine> headers = ReportRecords(ReportPath(), "header", base);
  EXPECT_TRUE(std::any_of(headers.begin(), headers.end(), [](const JsonLine& record) {
    return record.Value("change") == "file_not_image" && record.Value("fields") == "time_stamp,entry_point";
  }));
  const std::vector<JsonLine> modules = ReportRecords(ReportPath(), "module", base);
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(modules[0].Value("clean"), "false");
}

struct SkipCount {
  const char* name;
  const char* flags;
  const char* summaryEnd; // of the Summary line
  const char* skipped;    // the summary record's field
};

void PrintTo(const SkipCount& count, std::ostream* out) { *out << count.name; }

class SkippedModules : public RestoreTest, public ::testing::WithParamInterface<SkipCount> {};

// A module skipped as not its file's image is a finding: its line goes to the log window at its
// base, and the Summary counts it, only when there is one.
TEST_P(SkippedModules, AreCountedInTheSummary) {
  const SkipCount& count = GetParam();
  SwappedFileRemover remover;
  StartDebuggee(count.flags);
  const DebuggeeReport& debuggee = host_.Debuggee();
  if (!debuggee.swappedFiles.empty()) remover.path = debuggee.swappedFiles[0].path;

  AtTheDialog([&](ScriptedUser& user) { SearchAllModules(user); });

  const std::vector<std::string> messages = Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(StartsWith(messages.back(), "Summary - ")) << messages.back();
  EXPECT_TRUE(EndsWith(messages.back(), std::string("outside every module") + count.summaryEnd)) << messages.back();
  const std::vector<JsonLine> summaries = ReportRecords(ReportPath(), "summary");
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].Value("skipped"), count.skipped);
  const std::vector<HostLogLine> shown = host_.HostLog();
  for (const auto& module : debuggee.otherModules) {
    const auto skip = std::find_if(messages.begin(), messages.end(), [&](const std::string& message) {
      return message.find("[" + ExpectedPlainAddress(module.base) + "] ") != std::string::npos &&
             EndsWith(message, ", skip");
    });
    EXPECT_EQ(skip != messages.end(), Lower(remover.path) == Lower(module.path)) << module.path;
    if (skip == messages.end()) continue;
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const HostLogLine& at) {
      return at.address == module.base && at.text == *skip;
    })) << *skip;
  }
}

INSTANTIATE_TEST_SUITE_P(Summaries, SkippedModules,
                         ::testing::Values(SkipCount{"OneSkipped", "--replace-file rebuilt", ", 1 skipped", "1"},
                                           SkipCount{"NoneSkipped", "--load twosect.dll", "", "<missing>"}),
                         [](const testing::TestParamInfo<SkipCount>& info) { return std::string(info.param.name); });

// While a thread loads and unloads a DLL without pause, searches of every module find nothing in
// it: each of its lines says it was compared whole, or that it went while it was scanned.
TEST_F(CompareTest, ModuleLoadedAndUnloadedInALoopGivesNoFalseFinding) {
  host_.StartDebuggee(std::string(TEST_DEBUGGEE) + " --load-loop twosect.dll");
  AtTheDialog([&](ScriptedUser& user) {
    for (int run = 0; run < 5; ++run) SearchAllModules(user);
  });
  const std::vector<std::string> messages = Messages();
  for (const std::string& line : messages) EXPECT_FALSE(IsFinding(line)) << line;
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& line) { return StartsWith(line, "Summary - "); }),
            5);
}

INSTANTIATE_TEST_SUITE_P(Hosts, Identity, BothHostKinds(), HostTestName);

} // namespace
