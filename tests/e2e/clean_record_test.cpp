// A module's record is clean only when its hook search checked everything and found nothing: run
// on the real debuggee as it tells the lies of a hostile process (a file cut to its headers, an
// export table it cannot read, code overwritten with zeros, a module renamed in its loader list,
// import names that run to the end of their file, a huge import table rewritten whole). For each,
// the lines the search gives and the module's record.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "tests/e2e/fixtures/compare_fixture.h"
#include "tests/e2e/fixtures/scan_fixture.h"
#include "tests/e2e/helpers/expected_findings.h"
#include "tests/e2e/helpers/pe_file.h"
#include "tests/e2e/helpers/process_snapshot.h"
#include "tests/e2e/helpers/report_file.h"
#include "tests/support/json_check.h"

namespace {

using ::testing::ElementsAreArray;
using fixture::PeFile;
using standin::DebuggeeReport;
using standin::HostLogLine;
using standin::ScriptedUser;

constexpr uint32_t kOrdinalFlag = 0x80000000;
constexpr uint32_t kPatchGap = 4; // changed bytes at most this far apart make one patch

std::string FileName(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

uint32_t Get32(const std::vector<uint8_t>& bytes, uint32_t at) {
  return bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 | static_cast<uint32_t>(bytes.at(at + 3)) << 24;
}

std::string TextAt(const std::vector<uint8_t>& bytes, uint32_t at) {
  std::string text;
  while (bytes.at(at) != 0) text += static_cast<char>(bytes.at(at++));
  return text;
}

// One descriptor of a module file's import directory, read the plain way.
struct ImportedModule {
  std::string name;             // as the file spells it
  uint32_t iatRva = 0;          // of slot 0
  std::vector<uint32_t> lookup; // the lookup table's entries up to its 0
};

std::vector<ImportedModule> ImportsOf(const PeFile& file) {
  const std::vector<uint8_t>& bytes = file.Bytes();
  const uint32_t directory = Get32(bytes, Get32(bytes, 0x3C) + 24 + 96 + 8);
  std::vector<ImportedModule> modules;
  if (directory == 0) return modules;
  for (uint32_t at = file.FileOffset(directory);; at += 20) {
    const uint32_t name = Get32(bytes, at + 12);
    const uint32_t iat = Get32(bytes, at + 16);
    if (name == 0 || iat == 0) break;
    const uint32_t lookup = Get32(bytes, at) != 0 ? Get32(bytes, at) : iat;
    ImportedModule module{TextAt(bytes, file.FileOffset(name)), iat, {}};
    for (uint32_t k = file.FileOffset(lookup); Get32(bytes, k) != 0; k += 4) module.lookup.push_back(Get32(bytes, k));
    modules.push_back(module);
  }
  return modules;
}

ImportedModule OnlyImport(const PeFile& file) {
  const std::vector<ImportedModule> imports = ImportsOf(file);
  if (imports.size() != 1) throw std::runtime_error("not a module of one import descriptor");
  return imports[0];
}

// "status=compared clean=false ...": the record's fields, so that two compare as texts.
std::string Fields(const JsonLine& record) {
  std::string text;
  for (const char* key : {"status", "clean", "differences", "not_checked"})
    text += std::string(text.empty() ? "" : " ") + key + "=" + record.Value(key);
  return text;
}

std::string ModuleFields(const char* status, bool clean, const char* notChecked = "<missing>") {
  return Text("status=%s clean=%s differences=0 not_checked=%s", status, clean ? "true" : "false", notChecked);
}

class CleanRecords : public CompareTest {
protected:
  void SetUp() override {
    CompareTest::SetUp();
    DeleteFileA(ReportPath().c_str());
  }

  void Start(const std::string& flags) {
    host_.StartDebuggee(std::string(TEST_DEBUGGEE) + " " + flags);
    pid_ = host_.Debuggee().processId;
    modules_ = ModulesOf(pid_);
    ASSERT_GE(modules_.size(), 2u) << "the debuggee's modules cannot be listed";
  }

  uint32_t Pid() const { return pid_; }
  std::string ReportPath() const { return workDir_ + "\\Driftwarden.jsonl"; }

  // How the search opens a module's lines, and the dialog's line before a one-module search.
  std::string ModuleLine(uint32_t base, const std::string& path) const {
    return Text("[pid: %d] [0x%X] %s", Pid(), base, Lower(path).c_str());
  }
  std::string DialogLine(const std::string& typed, uint32_t base) const {
    return Text("[%s] pid: %d, Base: %X", typed.c_str(), Pid(), base);
  }
  std::string PathAt(uint32_t base) const {
    for (const SnapshotModule& module : modules_)
      if (module.base == base) return module.path;
    throw std::runtime_error(Text("no module at 0x%08X", base));
  }

  // The records of the report of this kind, about the module at base (any module: 0).
  std::vector<JsonLine> Records(const std::string& kind, uint32_t base = 0) const {
    return ReportRecords(ReportPath(), kind, base);
  }
  std::string ModuleRecord(uint32_t base) const {
    const std::vector<JsonLine> records = Records("module", base);
    return records.size() == 1 ? Fields(records[0]) : Text("%u module records", static_cast<unsigned>(records.size()));
  }

  // The Iat lines of the module's part of an all-modules search.
  std::vector<std::string> IatLinesOf(const std::vector<std::string>& messages, const SnapshotModule& module) const {
    std::vector<std::string> lines;
    for (const std::string& line : MessagesOfModule(messages, ModuleLine(module.base, module.path)))
      if (line.rfind("Iat - ", 0) == 0) lines.push_back(line);
    return lines;
  }

  uint32_t pid_ = 0;
  std::vector<SnapshotModule> modules_; // the debuggee's, as tool-help lists them
};

// ---- no code byte compared, a table not read ----

TEST_F(CleanRecords, AFileOfHeadersOnlyComparesNoCodeAndSaysSo) {
  ASSERT_NO_FATAL_FAILURE(Start("--headers-only"));
  const DebuggeeReport& debuggee = host_.Debuggee();
  ASSERT_EQ(debuggee.swappedFiles.size(), 1u);
  ASSERT_EQ(debuggee.otherModules.size(), 1u);
  const std::string path = debuggee.swappedFiles[0].path;
  const uint32_t base = debuggee.otherModules[0].base;

  AtTheDialog([&](ScriptedUser& user) { SearchAllModules(user); });
  host_.StopDebugging(); // the folder of its own can go now
  DeleteFileA(path.c_str());
  DeleteFileA((path + ".loaded").c_str());
  RemoveDirectoryA(path.substr(0, path.find_last_of('\\')).c_str());

  // Its import and export directories lie outside the file too: neither could be checked. It was
  // loaded last, so its lines run to the summary (some of them start as a module's line does).
  const std::vector<std::string> messages = Messages();
  const auto first = std::find(messages.begin(), messages.end(), ModuleLine(base, path));
  ASSERT_NE(first, messages.end());
  const std::vector<std::string> block(first, messages.end() - 1);
  EXPECT_EQ(messages.back().rfind("Summary - ", 0), 0u);
  ASSERT_GE(block.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(block.end() - 3, block.end()),
              ElementsAreArray({std::string("Iat - import 0: import descriptor outside the file"),
                                "Eat - " + FileName(Lower(path)) + ": export table unreadable in the file, not checked",
                                ModuleLine(base, path) + ", the file holds no code byte to compare"}));
  for (const std::string& line : block) EXPECT_NE(line.rfind("Complete", 0), 0u) << line;
  EXPECT_EQ(ModuleRecord(base), ModuleFields("no_code_in_file", false, "imports,exports"));
  for (const SnapshotModule& module : modules_) {
    if (module.base == base) continue;
    EXPECT_EQ(ModuleRecord(module.base), ModuleFields("compared", true)) << module.path;
  }
}

TEST_F(CleanRecords, AnExportTableUnreadableInMemoryIsNotCheckedAndNotClean) {
  ASSERT_NO_FATAL_FAILURE(Start("--export-unreadable"));
  const DebuggeeReport& debuggee = host_.Debuggee();
  ASSERT_FALSE(debuggee.noAccessPages.empty());

  AtTheDialog([&](ScriptedUser& user) { SearchHook(user, "zlib1"); });

  EXPECT_THAT(Messages(), ElementsAreArray({DialogLine("zlib1", debuggee.moduleBase),
                                            ModuleLine(debuggee.moduleBase, debuggee.modulePath),
                                            std::string("Eat - zlib1.dll: export address table unreadable in "
                                                        "memory, not checked"),
                                            std::string("Complete: 0 byte diff")}));
  EXPECT_EQ(ModuleRecord(debuggee.moduleBase), ModuleFields("compared", false, "exports"));
}

// ---- found without a Diff line ----

// The first 66 bytes of crc32 set to 0 (some were 0 already): no Diff line, yet one patch with its
// Hook line, the Zero line, and a record that is not clean although the count stays 0.
TEST_F(CleanRecords, CodeOverwrittenWithZerosIsAPatchWithItsHookLine) {
  ASSERT_NO_FATAL_FAILURE(Start("--zero-code crc32 66"));
  const DebuggeeReport& debuggee = host_.Debuggee();
  ASSERT_EQ(debuggee.patches.size(), 1u);
  const DebuggeeReport::Patch& patch = debuggee.patches[0];
  std::vector<uint32_t> changed;
  for (size_t i = 0; i < patch.after.size(); ++i)
    if (patch.before[i] != patch.after[i]) changed.push_back(patch.address + static_cast<uint32_t>(i));
  ASSERT_FALSE(changed.empty());
  for (size_t i = 1; i < changed.size(); ++i)
    ASSERT_LE(changed[i] - changed[i - 1] - 1, kPatchGap) << "so the zeros make one patch";
  const uint32_t base = debuggee.moduleBase;
  const PeFile file(debuggee.modulePath);
  const uint32_t end = base + file.FirstSection().virtualAddress + file.FirstSection().virtualSize;
  const uint32_t count = static_cast<uint32_t>(changed.size());
  const std::vector<HostLogLine> explained = {
      {changed[0], 1,
       HookLine(changed[0], file.CodeName("zlib1.dll", changed[0] - base), count,
                HookKindAt(base + file.ExportRva("crc32"), changed[0], end))},
      {changed[0], 1, ZeroLine(changed[0], count)}};

  AtTheDialog([&](ScriptedUser& user) { SearchHook(user, "zlib1"); });

  EXPECT_THAT(Messages(),
              ElementsAreArray({DialogLine("zlib1", base), ModuleLine(base, debuggee.modulePath), explained[0].text,
                                explained[1].text, std::string("Complete: 0 byte diff")}));
  EXPECT_THAT(ScanLinesInTheLogWindow(), ElementsAreArray(explained));
  EXPECT_EQ(ModuleRecord(base), ModuleFields("compared", false));
  const std::vector<JsonLine> hooks = Records("hook", base);
  ASSERT_EQ(hooks.size(), 1u);
  EXPECT_EQ(hooks[0].Value("changed"), std::to_string(count));
  EXPECT_EQ(hooks[0].Value("function"), "zlib1.dll!crc32");
}

// A redirected import slot (the program's), a redirected export entry (zlib1.dll's) and a section
// left uncompared by design (twosect.dll's executable and writable one): none of the three modules
// is clean, though none has a Diff byte; every other module is.
TEST_F(CleanRecords, OnlyModulesWithNothingFoundAndEverythingCheckedAreClean) {
  ASSERT_NO_FATAL_FAILURE(Start("--iat-own IsDebuggerPresent --eat compress2 --load-twosect"));
  const DebuggeeReport& debuggee = host_.Debuggee();
  ASSERT_EQ(debuggee.otherModules.size(), 1u);
  const uint32_t program = modules_.front().base;
  const uint32_t twoSect = debuggee.otherModules[0].base;

  AtTheDialog([&](ScriptedUser& user) { SearchAllModules(user); });

  // The export entry leads into memory of the debuggee's own: the walk's one region.
  EXPECT_EQ(Messages().back(), SummaryLine(static_cast<uint32_t>(modules_.size()), 2, 2, 1, 1));
  for (const SnapshotModule& module : modules_) {
    const std::string expected = module.base == program || module.base == debuggee.moduleBase
                                     ? ModuleFields("compared", false)
                                 : module.base == twoSect ? ModuleFields("compared", false, "sections")
                                                          : ModuleFields("compared", true);
    EXPECT_EQ(ModuleRecord(module.base), expected) << module.path;
  }
}

// ---- import slots whose expected value cannot be worked out ----

// msvcrt.dll renamed in the loader list, to a file that does not exist: no module of that name
// is loaded, and the one the slots lead into has no export table to tell whether they are bound.
// Every such slot of every importer is not checked, and none is called redirected.
TEST_F(CleanRecords, SlotsIntoARenamedModuleWithoutItsFileAreNotChecked) {
  ASSERT_NO_FATAL_FAILURE(Start("--list-rename msvcrt.dll renamed.dll"));
  ASSERT_EQ(host_.Debuggee().listedEntries.size(), 1u);
  const uint32_t renamed = host_.Debuggee().listedEntries[0].image;

  AtTheDialog([&](ScriptedUser& user) { SearchAllModules(user); });

  const std::vector<std::string> messages = Messages();
  size_t importers = 0;
  for (const SnapshotModule& module : modules_) {
    if (module.base == renamed) continue;
    std::vector<std::string> expected;
    const PeFile file(module.path);
    for (const ImportedModule& imported : ImportsOf(file)) {
      if (Lower(imported.name) != "msvcrt.dll") continue;
      for (size_t k = 0; k < imported.lookup.size(); ++k) {
        const uint32_t entry = imported.lookup[k];
        const std::string function = entry & kOrdinalFlag ? Text("#%u", entry & 0xFFFF)
                                                          : TextAt(file.Bytes(), file.FileOffset(entry + 2));
        expected.push_back(Text(
            "Iat - [%s] %s!%s: no module of that name, and the export table where it leads "
            "unreadable, not checked",
            ExpectedAddress(module.base + imported.iatRva + 4 * static_cast<uint32_t>(k)).c_str(), imported.name.c_str(),
            function.c_str()));
      }
    }
    ASSERT_LE(expected.size(), 64u) << "more than a module's lines";
    EXPECT_THAT(IatLinesOf(messages, module), ElementsAreArray(expected)) << module.path;
    EXPECT_EQ(ModuleRecord(module.base),
              expected.empty() ? ModuleFields("compared", true) : ModuleFields("compared", false, "imports"))
        << module.path;
    importers += !expected.empty();
  }
  EXPECT_GE(importers, 2u) << "the program and zlib1.dll import from msvcrt.dll";
}

// One import name, GetTickCount, and one of 300 characters: the last bytes of their files, with
// no terminating zero there. Each is one line, as any malformed import entry.
class ImportNameAtTheEnd : public CleanRecords, public ::testing::WithParamInterface<const char*> {};

TEST_P(ImportNameAtTheEnd, IsOneLineAndNotChecked) {
  const std::string dll = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start("--load " + dll));
  ASSERT_EQ(host_.Debuggee().otherModules.size(), 1u);
  const DebuggeeReport::LoadedModule& loaded = host_.Debuggee().otherModules[0];
  const ImportedModule imported = OnlyImport(PeFile(loaded.path));
  const std::string typed = dll.substr(0, dll.find('.'));

  AtTheDialog([&](ScriptedUser& user) { SearchHook(user, typed); });

  EXPECT_THAT(Messages(), ElementsAreArray({DialogLine(typed, loaded.base), ModuleLine(loaded.base, loaded.path),
                                            Text("Iat - [0x%08X] %s: import name without terminator, not checked",
                                                 loaded.base + imported.iatRva, imported.name.c_str()),
                                            std::string("Complete: 0 byte diff")}));
  EXPECT_EQ(ModuleRecord(loaded.base), ModuleFields("compared", false, "imports"));
  const std::vector<JsonLine> slots = Records("iat", loaded.base);
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].Value("reason"), "import name without terminator");
}

INSTANTIATE_TEST_SUITE_P(Dlls, ImportNameAtTheEnd, ::testing::Values("nameatend.dll", "longnameatend.dll"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           const std::string dll = info.param;
                           return dll.substr(0, dll.find('.'));
                         });

// 65,536 import slots, every one pointed at the program's detour: 64 lines, one for the rest, and
// a search whose time is that of its reads (the figure is printed, not held to a bound).
TEST_F(CleanRecords, AHugeImportTableGetsSoManyLinesAndOneForTheRest) {
  ASSERT_NO_FATAL_FAILURE(Start("--load manyslots.dll --iat-all manyslots.dll"));
  const DebuggeeReport& debuggee = host_.Debuggee();
  ASSERT_EQ(debuggee.redirectedSlots.size(), 1u);
  const DebuggeeReport::RedirectedSlots& slots = debuggee.redirectedSlots[0];
  const std::string path = PathAt(slots.moduleBase);
  const ImportedModule imported = OnlyImport(PeFile(path));
  ASSERT_EQ(imported.lookup.size(), slots.count);
  const SnapshotModule& program = modules_.front();
  const std::string owner = PeFile(program.path).CodeName(Lower(FileName(program.path)), slots.value - program.base);
  std::vector<std::string> expected = {DialogLine("manyslots", slots.moduleBase), ModuleLine(slots.moduleBase, path)};
  for (uint32_t k = 0; k < 64; ++k)
    expected.push_back(Text("Iat - [0x%08X] %s!GetTickCount -> [0x%08X] %s", slots.moduleBase + imported.iatRva + 4 * k,
                            imported.name.c_str(), slots.value, owner.c_str()));
  expected.push_back(Text("Iat - manyslots.dll: %u more slots lead elsewhere", slots.count - 64));
  expected.push_back("Complete: 0 byte diff");

  std::chrono::steady_clock::duration took{};
  AtTheDialog([&](ScriptedUser& user) {
    const auto start = std::chrono::steady_clock::now();
    SearchHook(user, "manyslots");
    took = std::chrono::steady_clock::now() - start;
  });
  std::printf("the search of %u redirected slots took %lld ms\n", slots.count,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

  EXPECT_THAT(Messages(), ElementsAreArray(expected));
  EXPECT_EQ(ModuleRecord(slots.moduleBase), ModuleFields("compared", false));
  const std::vector<JsonLine> records = Records("iat", slots.moduleBase);
  ASSERT_EQ(records.size(), 65u);
  EXPECT_EQ(records.back().Value("reason"), Text("%u more slots lead elsewhere", slots.count - 64));
}

} // namespace
