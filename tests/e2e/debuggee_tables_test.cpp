// The hook search beyond the first section's Diff lines, on the real debuggee: further code
// sections, import address table slots and export address table entries, each reported where the
// debuggee changed it, and nothing for modules left as loaded; then a memory copy that comes back
// short, compared up to its gap and never called complete. Every expected line is worked out from
// the debuggee's report and the module files.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <stdexcept>

#include "core/pe/code_sections.h" // the section flags
#include "tests/e2e/fixtures/compare_fixture.h"
#include "tests/e2e/helpers/expected_findings.h"
#include "tests/e2e/helpers/pe_file.h"
#include "tests/e2e/helpers/process_snapshot.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using fixture::FileSection;
using fixture::PeFile;
using standin::DebuggeeReport;
using standin::HostLogLine;
using standin::ScriptedUser;

constexpr uint32_t kPage = 0x1000;
// What the search calls the memory the debuggee allocates for its hooks.
constexpr char kOwnMemory[] = "outside every module (private, RWX)";

// A Hook, Iat or Eat line, and the address the log window shows it at.
struct Finding {
  uint32_t address;
  std::string text;
  bool outside; // its destination lies in no module
};

// What a destination is called, and whether it lies in no module.
struct Owner {
  std::string text;
  bool outside;
};

// A finding line: its head, where it leads and what lies there.
Finding Leading(uint32_t at, const std::string& head, uint32_t destination, const Owner& owner) {
  return {at, Text("%s -> [0x%08X] %s", head.c_str(), destination, owner.text.c_str()), owner.outside};
}

// The file name of a path as the search names its module (lower-cased).
std::string FileName(const std::string& path) { return Lower(path.substr(path.find_last_of('\\') + 1)); }

// What one module's search is to report besides its module and section lines.
struct Expected {
  std::vector<std::pair<uint32_t, std::string>> diffs; // address, Diff line
  uint32_t diffBytes = 0;
  std::vector<Finding> hooks;
  std::vector<Finding> tables; // Iat lines, then Eat lines
};

// The bytes of a section the search asks the debuggee for: the section as mapped, never beyond the
// image. (No import address table opens the sections planned here.)
uint32_t MappedLength(const PeFile& file, const fixture::FileSection& s) {
  const uint32_t size = s.virtualSize != 0 ? s.virtualSize : s.rawSize;
  return s.virtualAddress < file.SizeOfImage() ? std::min(size, file.SizeOfImage() - s.virtualAddress) : 0;
}

// Of those, the bytes the file holds: what a section line counts.
uint32_t FileHeldLength(const PeFile& file, const fixture::FileSection& s) {
  const uint32_t fileSize = static_cast<uint32_t>(file.Bytes().size());
  const uint32_t inFile = s.rawPointer < fileSize ? fileSize - s.rawPointer : 0;
  return std::min({MappedLength(file, s), s.rawSize, inFile});
}

// Changed bytes of a patch, and those with a 0 on one side (which a Zero line would count).
uint32_t ChangedBytes(const DebuggeeReport::Patch& patch) {
  uint32_t n = 0;
  for (size_t i = 0; i < patch.before.size(); ++i) n += patch.before[i] != patch.after[i];
  return n;
}
uint32_t ZeroPlaces(const DebuggeeReport::Patch& patch) {
  uint32_t n = 0;
  for (size_t i = 0; i < patch.before.size(); ++i)
    n += patch.before[i] != patch.after[i] && (patch.before[i] == 0 || patch.after[i] == 0);
  return n;
}

class BeyondTheFirstSection : public CompareTest {
protected:
  void Start(const std::string& flags) {
    host_.StartDebuggee(std::string(TEST_DEBUGGEE) + flags);
    modules_ = ModulesOf(host_.Debuggee().processId);
    ASSERT_GE(modules_.size(), 2u) << "the debuggee's modules cannot be listed";
    ASSERT_NE(Lower(modules_.front().path).find("test_debuggee.exe"), std::string::npos) << modules_.front().path;
  }

  uint32_t Pid() const { return host_.Debuggee().processId; }

  std::string ModuleLine(const SnapshotModule& module, const PeFile& file) const {
    return OpenedLine(Pid(), module.base, module.path) + (file.IatOpensFirstSection() ? ", (system dll !)" : "");
  }

  // One module's lines in a hook search, from its module line to its Complete line: the first
  // section's Diff lines, then each further code section's line and its Diff lines, then the
  // findings.
  std::vector<std::string> SearchLines(const SnapshotModule& module, const Expected& expected) const {
    const PeFile file(module.path);
    std::vector<std::string> lines = {ModuleLine(module, file)};
    auto diffsIn = [&](const fixture::FileSection& s) {
      for (const auto& diff : expected.diffs)
        if (diff.first - module.base - s.virtualAddress < MappedLength(file, s)) lines.push_back(diff.second);
    };
    diffsIn(file.FirstSection());
    for (size_t k = 1; k < file.Sections().size(); ++k) {
      const FileSection& s = file.Sections()[k];
      if ((s.characteristics & kSectionExecute) == 0) continue;
      const uint32_t address = module.base + s.virtualAddress;
      if (s.characteristics & kSectionWrite) {
        lines.push_back(Text("[section %s] [0x%08X] executable and writable, not compared", s.name.c_str(), address));
        continue;
      }
      lines.push_back(Text("[section %s] [0x%08X] %u bytes", s.name.c_str(), address, FileHeldLength(file, s)));
      diffsIn(s);
    }
    for (const auto* findings : {&expected.hooks, &expected.tables})
      for (const Finding& finding : *findings) lines.push_back(finding.text);
    lines.push_back(Text("Complete: %u byte diff", expected.diffBytes));
    return lines;
  }

  // The Diff line at the patch's first changed byte, whose instruction covers the whole patch.
  void AddDiff(const DebuggeeReport::Patch& patch, uint32_t base, const PeFile& file, Expected* expected) const {
    size_t first = 0;
    while (first < patch.before.size() && patch.before[first] == patch.after[first]) ++first;
    ASSERT_LT(first, patch.before.size()) << "a patch that changes nothing";
    const uint32_t address = patch.address + static_cast<uint32_t>(first);
    const uint32_t fileOffset = file.FileOffset(address - base);
    ASSERT_EQ(file.Bytes().at(fileOffset), patch.before[first]) << "the module was loaded as its file";
    ASSERT_EQ(ZeroPlaces(patch), 0u) << "a 0 byte on either side would need a Zero line";
    const Instruction shown = DisassembleInHost(address);
    ASSERT_GE(first + shown.length, patch.after.size()) << "the jump's instruction covers the patch";
    expected->diffs.push_back(
        {address, Text("Diff - [0x%X] Mem: %02X : [0x%X] File: %02X - %s   %s", address, patch.after[first], fileOffset,
                       patch.before[first], shown.result.c_str(), shown.comment.c_str())});
    expected->diffBytes += shown.length;
  }

  // What the search names a destination of the debuggee's hooks by: memory of its own, or its
  // program, which exports nothing.
  Owner OwnerOf(uint32_t destination) const {
    for (const DebuggeeReport::Allocation& own : host_.Debuggee().allocations)
      if (destination - own.address < own.size) return {kOwnMemory, true};
    const SnapshotModule& program = modules_.front();
    return {Text("%s+0x%X", FileName(program.path).c_str(), static_cast<uint32_t>(destination - program.base)), false};
  }

  // The Hook line of a jump over the start of an export of the module loaded at base, and its
  // Diff line.
  void AddJumpHook(const DebuggeeReport::Patch& patch, const DebuggeeReport::Hook& hook, uint32_t base,
                   const PeFile& file, const std::string& function, const Owner& owner, Expected* expected) const {
    ASSERT_EQ(hook.address, patch.address);
    ASSERT_EQ(file.ExportRva(function), patch.address - base) << function;
    ASSERT_EQ(patch.after.at(0), 0xE9) << "a jump";
    ASSERT_NE(patch.before.at(0), 0xE9) << function << " opens with a jump already: its first byte is unchanged";
    AddDiff(patch, base, file, expected);
    const uint32_t changed = ChangedBytes(patch);
    const std::string head = Text("Hook - [0x%08X] %s!%s (%u %s) JMP", patch.address,
                                  FileName(ModuleAt(base).path).c_str(), function.c_str(), changed,
                                  changed == 1 ? "byte" : "bytes");
    expected->hooks.push_back(Leading(patch.address, head, hook.destination, owner));
  }

  const SnapshotModule& ModuleAt(uint32_t base) const {
    auto found = std::find_if(modules_.begin(), modules_.end(),
                              [&](const SnapshotModule& m) { return m.base == base; });
    if (found == modules_.end()) throw std::runtime_error("no module of the debuggee at " + std::to_string(base));
    return *found;
  }

  // An all-modules hook search: every module's lines in snapshot order, the Memory lines of the
  // debuggee's own memory, then the summary.
  std::vector<std::string> AllModulesLines(const std::map<uint32_t, Expected>& expected) const {
    const Expected none;
    std::vector<std::string> lines;
    uint32_t withChanges = 0, hooks = 0, outside = 0;
    for (const SnapshotModule& module : modules_) {
      auto found = expected.find(module.base);
      const Expected& e = found != expected.end() ? found->second : none;
      const std::vector<std::string> own = SearchLines(module, e);
      lines.insert(lines.end(), own.begin(), own.end());
      withChanges += !e.diffs.empty() || !e.tables.empty();
      for (const auto* findings : {&e.hooks, &e.tables}) {
        hooks += static_cast<uint32_t>(findings->size());
        outside += static_cast<uint32_t>(
            std::count_if(findings->begin(), findings->end(), [](const Finding& f) { return f.outside; }));
      }
    }
    const std::vector<std::string> memory = OwnMemoryLines(host_.Debuggee());
    lines.insert(lines.end(), memory.begin(), memory.end());
    lines.push_back(SummaryLine(static_cast<uint32_t>(modules_.size()), withChanges, hooks, outside,
                                static_cast<uint32_t>(memory.size())));
    return lines;
  }

  // The findings, in the log's order, as the log window holds them.
  std::vector<HostLogLine> WindowLines(const std::map<uint32_t, Expected>& expected) const {
    std::vector<HostLogLine> lines;
    for (const SnapshotModule& module : modules_) {
      auto found = expected.find(module.base);
      if (found == expected.end()) continue;
      for (const auto* findings : {&found->second.hooks, &found->second.tables})
        for (const Finding& finding : *findings) lines.push_back({finding.address, 1, finding.text});
    }
    return lines;
  }

  // The plug-in's lines in the log window that report a finding.
  std::vector<HostLogLine> WindowFindings() const {
    std::vector<HostLogLine> findings;
    for (const HostLogLine& line : host_.HostLog())
      for (const char* head : {"Hook - ", "Zero - ", "Iat - ", "Eat - "})
        if (line.text.compare(0, std::strlen(head), head) == 0) findings.push_back(line);
    return findings;
  }

  std::vector<SnapshotModule> modules_; // the debuggee's, as tool-help lists them
};

// ---- the further code sections and the two tables ----

constexpr char kRedirectedExport[] = "compress2";

TEST_F(BeyondTheFirstSection, EachChangeIsReportedWhereItWasMade) {
  Start(std::string(" --iat-own IsDebuggerPresent --iat-alloc OutputDebugStringA --eat ") + kRedirectedExport +
        " --patch-itext");
  if (HasFatalFailure()) return;
  const DebuggeeReport& debuggee = host_.Debuggee();
  ASSERT_EQ(debuggee.importSlots.size(), 2u);
  ASSERT_EQ(debuggee.exportEntries.size(), 1u);
  ASSERT_EQ(debuggee.allocations.size(), 2u);
  ASSERT_EQ(debuggee.otherModules.size(), 1u);
  ASSERT_EQ(debuggee.patches.size(), 1u);
  ASSERT_EQ(debuggee.hooks.size(), 1u);

  std::map<uint32_t, Expected> expected;
  // The program's import slots, in the order of its import directory (both of one DLL).
  std::vector<DebuggeeReport::ImportSlot> slots = debuggee.importSlots;
  std::sort(slots.begin(), slots.end(), [](const auto& a, const auto& b) { return a.slot < b.slot; });
  for (const DebuggeeReport::ImportSlot& slot : slots)
    expected[modules_.front().base].tables.push_back(
        Leading(slot.slot, Text("Iat - [0x%08X] %s", slot.slot, slot.import.c_str()), slot.after, OwnerOf(slot.after)));

  const DebuggeeReport::ExportEntry& entry = debuggee.exportEntries[0];
  ASSERT_EQ(entry.before, PeFile(debuggee.modulePath).ExportRva(kRedirectedExport));
  expected[debuggee.moduleBase].tables.push_back(
      Leading(entry.entry, Text("Eat - [0x%08X] zlib1.dll!%s", entry.entry, kRedirectedExport), entry.destination,
              OwnerOf(entry.destination)));

  const uint32_t twoSect = debuggee.otherModules[0].base;
  AddJumpHook(debuggee.patches[0], debuggee.hooks[0], twoSect, PeFile(debuggee.otherModules[0].path), "ItextAdd",
              OwnerOf(debuggee.hooks[0].destination), &expected[twoSect]);
  if (HasFatalFailure()) return;

  AtTheDialog([&](ScriptedUser& user) { SearchAllModules(user); });

  EXPECT_THAT(Messages(), ElementsAreArray(AllModulesLines(expected)));
  EXPECT_THAT(WindowFindings(), ElementsAreArray(WindowLines(expected)));
}

// Wine's loader clears the entries of forwarders to modules it cannot load, and those alone are
// passed over: an export's entry cleared to 0 leads to the module's first byte.
TEST_F(BeyondTheFirstSection, AnExportEntryClearedToZeroIsReported) {
  Start(std::string(" --eat-zero ") + kRedirectedExport);
  if (HasFatalFailure()) return;
  const DebuggeeReport& debuggee = host_.Debuggee();
  ASSERT_EQ(debuggee.exportEntries.size(), 1u);
  const DebuggeeReport::ExportEntry& entry = debuggee.exportEntries[0];
  ASSERT_EQ(entry.before, PeFile(debuggee.modulePath).ExportRva(kRedirectedExport));
  ASSERT_EQ(entry.destination, debuggee.moduleBase);
  std::map<uint32_t, Expected> expected;
  expected[debuggee.moduleBase].tables.push_back(
      Leading(entry.entry, Text("Eat - [0x%08X] zlib1.dll!%s", entry.entry, kRedirectedExport), entry.destination,
              {"zlib1.dll+0x0", false}));

  AtTheDialog([&](ScriptedUser& user) { SearchAllModules(user); });

  EXPECT_THAT(Messages(), ElementsAreArray(AllModulesLines(expected)));
  EXPECT_THAT(WindowFindings(), ElementsAreArray(WindowLines(expected)));
}

// Wine's DLLs, their forwarders and the program's imports, zlib1.dll's exports and twosect.dll's
// extra code sections, all as loaded: module, section and Complete lines only.
TEST_F(BeyondTheFirstSection, ModulesAsLoadedGiveNoTableOrSectionFinding) {
  Start(" --load-twosect");
  if (HasFatalFailure()) return;
  ASSERT_EQ(host_.Debuggee().otherModules.size(), 1u);
  const SnapshotModule& twoSect = ModuleAt(host_.Debuggee().otherModules[0].base);
  ASSERT_EQ(SearchLines(twoSect, {}).size(), 4u) << "twosect.dll's .itext and .wtext have a line each";

  AtTheDialog([&](ScriptedUser& user) { SearchAllModules(user); });

  EXPECT_THAT(Messages(), ElementsAreArray(AllModulesLines({})));
  EXPECT_THAT(WindowFindings(), ::testing::IsEmpty());
}

// DLLs loaded while the program runs, each pulling in more of Wine's (advapi32 with sechost, ole32
// with combase and rpcrt4, user32 with gdi32 and win32u, ws2_32): zlib1.dll's jumps into them are
// the only findings.
TEST_F(BeyondTheFirstSection, WineDllsLoadedLaterGiveNoTableOrSectionFindingEither) {
  struct Jump {
    const char* function; // of zlib1.dll, ascending
    const char* dll;
    const char* target;
  };
  const Jump jumps[] = {{"compress2", "user32.dll", "MessageBoxA"},
                        {"deflate", "advapi32.dll", "RegOpenKeyExA"},
                        {"inflate", "ws2_32.dll", "socket"},
                        {"uncompress", "ole32.dll", "CoInitialize"}};
  std::string flags = " --load-twosect";
  for (const Jump& jump : jumps) flags += Text(" --jump-to %s %s!%s", jump.function, jump.dll, jump.target);
  Start(flags);
  if (HasFatalFailure()) return;
  const DebuggeeReport& debuggee = host_.Debuggee();
  ASSERT_EQ(debuggee.patches.size(), std::size(jumps));
  ASSERT_EQ(debuggee.hooks.size(), std::size(jumps));
  const PeFile file(debuggee.modulePath);
  std::map<uint32_t, Expected> expected;
  for (size_t i = 0; i < std::size(jumps); ++i) {
    if (i > 0) {
      ASSERT_LT(debuggee.patches[i - 1].address, debuggee.patches[i].address);
    }
    AddJumpHook(debuggee.patches[i], debuggee.hooks[i], debuggee.moduleBase, file, jumps[i].function,
                {Text("%s!%s", jumps[i].dll, jumps[i].target), false}, &expected[debuggee.moduleBase]);
    if (HasFatalFailure()) return;
  }

  AtTheDialog([&](ScriptedUser& user) { SearchAllModules(user); });

  EXPECT_THAT(Messages(), ElementsAreArray(AllModulesLines(expected)));
  EXPECT_THAT(WindowFindings(), ElementsAreArray(WindowLines(expected)));
}

// ---- a copy of the first section that comes back short ----

// zlib1.dll's compress2 (before the gap) is jumped over and uncompress (behind it) changed;
// deflate's page is where the gap begins. (crc32 would not do: it opens with a jump already.)
class ShortCopy : public BeyondTheFirstSection {
protected:
  void SetUp() override {
    BeyondTheFirstSection::SetUp();
    if (HasFatalFailure()) return;
    const PeFile file(BesideTheDebuggee("zlib1.dll"));
    ASSERT_FALSE(file.IatOpensFirstSection()) << "so the stretch is the whole first section";
    const fixture::FileSection& code = file.FirstSection();
    const uint32_t end = code.virtualAddress + MappedLength(file, code);
    ASSERT_LT(file.ExportRva("compress2") / kPage, file.ExportRva("deflate") / kPage);
    ASSERT_LT(file.ExportRva("deflate") / kPage, file.ExportRva("uncompress") / kPage);
    ASSERT_LT(file.ExportRva("uncompress") + 3, end);
  }

  void StartZlib(const std::string& flags) {
    Start(" --jump compress2 --poke uncompress+3" + flags);
    if (HasFatalFailure()) return;
    ASSERT_EQ(host_.Debuggee().patches.size(), 2u);
    ASSERT_EQ(host_.Debuggee().hooks.size(), 1u);
    const PeFile file(host_.Debuggee().modulePath);
    start_ = host_.Debuggee().moduleBase + file.FirstSection().virtualAddress;
    wanted_ = MappedLength(file, file.FirstSection());
  }

  // The one-module search of zlib1.dll, whose copy the host delivered short: the jump is reported,
  // the change behind the gap is not, and the last line says what was compared.
  std::vector<std::string> ShortSearch(uint32_t delivered, uint32_t compared) const {
    const DebuggeeReport& debuggee = host_.Debuggee();
    const uint32_t base = debuggee.moduleBase;
    const PeFile file(debuggee.modulePath);
    Expected found;
    AddJumpHook(debuggee.patches[0], debuggee.hooks[0], base, file, "compress2", OwnerOf(debuggee.hooks[0].destination),
                &found);
    EXPECT_GE(debuggee.patches[1].address, start_ + compared) << "the second change lies behind the gap";
    std::vector<std::string> lines = {Text("[zlib1] pid: %d, Base: %X", Pid(), base), ModuleLine(ModuleAt(base), file)};
    for (const auto& diff : found.diffs) lines.push_back(diff.second);
    for (const Finding& hook : found.hooks) lines.push_back(hook.text);
    lines.push_back(
        Text("[pid: %d] [0x%X] %s, memory read fail: the debugger delivered %u of %u bytes, compared the "
             "first %u: %u byte diff",
             Pid(), base, Lower(debuggee.modulePath).c_str(), delivered, wanted_, compared, found.diffBytes));
    return lines;
  }

  uint32_t start_ = 0;  // the first section's address in the debuggee
  uint32_t wanted_ = 0; // its bytes, as the search asks for them
};

TEST_F(ShortCopy, NoAccessPageInTheFirstSection) {
  StartZlib(" --noaccess deflate");
  if (HasFatalFailure()) return;
  ASSERT_EQ(host_.Debuggee().noAccessPages.size(), 1u);
  const uint32_t page = host_.Debuggee().noAccessPages[0];
  ASSERT_TRUE(page >= start_ && page - start_ + kPage <= wanted_) << "a page wholly inside the stretch";
  const std::vector<std::string> expected = ShortSearch(wanted_ - kPage, page - start_);

  AtTheDialog([&](ScriptedUser& user) { SearchHook(user, "zlib1"); });

  EXPECT_THAT(Messages(), ElementsAreArray(expected));
}

// The headers read short in the copy and whole just after: the module went and came back at its
// base while it was copied, so nothing of that copy is compared.
TEST_F(ShortCopy, HeadersShortThenWholeEndAsChangedWhileScanned) {
  StartZlib("");
  if (HasFatalFailure()) return;
  const DebuggeeReport& debuggee = host_.Debuggee();
  const uint32_t base = debuggee.moduleBase;
  host_.CutReadOnceAt(base);

  AtTheDialog([&](ScriptedUser& user) { SearchHook(user, "zlib1"); });

  EXPECT_THAT(Messages(), ElementsAre(Text("[zlib1] pid: %d, Base: %X", Pid(), base),
                                      ModuleLine(ModuleAt(base), PeFile(debuggee.modulePath)),
                                      Text("[pid: %d] [0x%X] %s, changed while it was scanned, skip", Pid(), base,
                                           Lower(debuggee.modulePath).c_str())));
}

TEST_F(ShortCopy, HostDeliversLessThanAsked) {
  StartZlib("");
  if (HasFatalFailure()) return;
  const uint32_t cut = host_.Debuggee().moduleBase + PeFile(host_.Debuggee().modulePath).ExportRva("deflate") + 1;
  const std::vector<std::string> expected = ShortSearch(cut - start_, cut - start_);
  host_.CutReadsAt(cut);

  AtTheDialog([&](ScriptedUser& user) { SearchHook(user, "zlib1"); });

  EXPECT_THAT(Messages(), ElementsAreArray(expected));
}

} // namespace
