// The hook search's explanation, run as a user runs it on the real debuggee: one Hook line per
// hook the debuggee planted (where, in which function, how many bytes, what it does, where it
// leads), the Zero line, the same lines where the host shows findings (OllyDbg's log window,
// x32dbg's reference views), and the all-modules summary; each in both hosts from one table.
// Every expected line is made from the debuggee's report and the modules' own files.
#include <algorithm>
#include <iterator>
#include <map>
#include <stdexcept>

#include "tests/e2e/fixtures/compare_fixture.h"
#include "tests/e2e/fixtures/hosts_fixture.h"
#include "tests/e2e/fixtures/scan_fixture.h"
#include "tests/e2e/helpers/pe_file.h"
#include "tests/e2e/helpers/process_snapshot.h"
#include "tests/support/json_check.h"

namespace {

using ::testing::AnyOf;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Matcher;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;
using fixture::PeFile;
using standin::DebuggeeReport;

std::string FileName(const std::string& path) { return Lower(path.substr(path.find_last_of("\\/") + 1)); }

// One hook the debuggee plants, the module and function it plants it in, and the kind the line
// should give it.
struct Planted {
  const char* flags;
  const char* module;
  const char* function;
  const char* kind;
  bool aboveFunction; // starts in the free bytes above the function and is named after it
};

// Functions chosen for what their first bytes are in Debian's zlib1.dll, far enough apart that no
// two hooks join. crc32 is itself a jump thunk (E9 rel32 to crc32_z): the new jump changes only
// its displacement, so the line starts at crc32+0x1 with 4 bytes and still has to tell the
// instruction from crc32 on, a JMP to Sleep. deflateEnd, inflateEnd and inflate open with
// ordinary instructions that the PUSH/RETN, JMP [ptr] and MOV/JMP reg replace whole (their
// immediates, addresses low in memory, hold 0 bytes, which the line counts and the Zero line
// lists). compress2 has five
// NOPs above it, where a hot patch puts its long jump. gzclose opens with one MOV, whose first
// byte the RETN replaces. twosect.dll's ItextAdd lies in a further code section, so a second
// module has changes.
// In 64-bit code the push-ret is a PUSH of the low half and a MOV of the high half above it.
#ifdef _WIN64
constexpr char kPushReturn[] = "PUSH/MOV/RETN";
#else
constexpr char kPushReturn[] = "PUSH/RETN";
#endif
const Planted kPlanted[] = {
    {"--jump-to crc32 KERNEL32.dll!Sleep", "zlib1.dll", "crc32", "JMP", false},
    {"--push-ret deflateEnd", "zlib1.dll", "deflateEnd", kPushReturn, false},
    {"--jump-ptr inflateEnd", "zlib1.dll", "inflateEnd", "JMP [ptr]", false},
    {"--mov-jmp inflate", "zlib1.dll", "inflate", "MOV/JMP reg", false},
    {"--hot-patch compress2", "zlib1.dll", "compress2", "JMP", true},
    {"--ret gzclose", "zlib1.dll", "gzclose", "RETN", false},
    {"--patch-itext", "twosect.dll", "ItextAdd", "JMP", false},
};

// The longest patch a flag makes (a 64-bit push-ret or MOV/JMP), and how far above its function
// it may start.
constexpr uint32_t kLongestPatch = sizeof(void*) == 8 ? 14 : 7;
constexpr uint32_t kAboveFunction = 5;

template <size_t N>
std::string FlagsOf(const Planted (&planted)[N]) {
  std::string flags;
  for (const Planted& hook : planted) flags += std::string(" ") + hook.flags;
  return flags;
}

void SortByAddress(std::vector<ShownLine>& lines) {
  std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
}

bool IsExplaining(const std::string& message) {
  for (const char* start : {"Hook - ", "Zero - ", "Iat - ", "Eat - "})
    if (message.rfind(start, 0) == 0) return true;
  return false;
}

class HookExplanationTest : public HostsTest {
protected:
  void Start(const std::string& flags) {
    host_->StartDebuggee(std::string(TEST_DEBUGGEE) + flags);
    modules_ = ModulesOf(host_->Debuggee().processId);
    ASSERT_GE(modules_.size(), 2u) << "the debuggee's modules cannot be listed";
  }

  const SnapshotModule& Loaded(const std::string& fileName) const {
    auto module = std::find_if(modules_.begin(), modules_.end(),
                               [&](const SnapshotModule& m) { return FileName(m.path) == fileName; });
    if (module == modules_.end()) throw std::runtime_error("the debuggee has no module " + fileName);
    return *module;
  }

  const PeFile& FileOf(const SnapshotModule& module) {
    auto known = files_.find(module.path);
    if (known == files_.end()) known = files_.emplace(module.path, PeFile(module.path)).first;
    return known->second;
  }

  // How the hook search names the module's rva: "zlib1.dll!crc32", "zlib1.dll!crc32+0x1",
  // "m.dll!#7", "test_debuggee.exe+0x15B0".
  std::string CodeName(const SnapshotModule& module, uint32_t rva) {
    return FileOf(module).CodeName(FileName(module.path), rva);
  }

  // Where a destination lies, as the line names it.
  std::string Owner(uint64_t destination) {
    for (const SnapshotModule& module : modules_) {
      if (destination - module.base < FileOf(module).SizeOfImage())
        return CodeName(module, static_cast<uint32_t>(destination - module.base));
    }
    if (InAllocation(destination)) return "outside every module (private, RWX)";
    throw std::runtime_error("no module and no allocation holds " + ExpectedAddress(destination));
  }

  // Addresses in [from, from + size) whose byte the debuggee changed (only those where one side is
  // 0, if asked), ascending.
  std::vector<uint64_t> ChangedBytes(uint64_t from, uint32_t size, bool zeroSideOnly) const {
    std::vector<uint64_t> changed;
    for (const DebuggeeReport::Patch& patch : host_->Debuggee().patches) {
      for (size_t i = 0; i < patch.after.size(); ++i) {
        const uint64_t address = patch.address + i;
        const uint8_t before = patch.before[i];
        const uint8_t after = patch.after[i];
        if (address - from < size && before != after && (!zeroSideOnly || before == 0 || after == 0))
          changed.push_back(address);
      }
    }
    std::sort(changed.begin(), changed.end());
    return changed;
  }

  std::vector<uint64_t> ChangedBytes(const SnapshotModule& module, bool zeroSideOnly) {
    return ChangedBytes(module.base, FileOf(module).SizeOfImage(), zeroSideOnly);
  }

  // The Hook line of a planted hook, at its address, from the report's changes near the function
  // (up to longest bytes into it) and the hook's destination.
  ShownLine HookLine(const Planted& planted, uint32_t longest = kLongestPatch) {
    const SnapshotModule& module = Loaded(planted.module);
    const uint64_t function = module.base + FileOf(module).ExportRva(planted.function);
    const std::vector<uint64_t> changed = ChangedBytes(function - kAboveFunction, kAboveFunction + longest, false);
    if (changed.empty()) throw std::runtime_error(std::string("no change planted in ") + planted.function);
    const uint64_t first = changed.front();
    const uint64_t end = CoveredEnd(changed);
    const auto count =
        static_cast<unsigned>(std::count_if(changed.begin(), changed.end(), [&](uint64_t at) { return at < end; }));
    const auto rva = static_cast<uint32_t>((planted.aboveFunction ? function : first) - module.base);
    std::string line = Text("Hook - [%s] %s (%u byte%s) %s", ExpectedAddress(first).c_str(),
                            CodeName(module, rva).c_str(), count, count == 1 ? "" : "s", planted.kind);
    const std::vector<DebuggeeReport::Hook>& hooks = host_->Debuggee().hooks;
    auto hook = std::find_if(hooks.begin(), hooks.end(), [&](const auto& h) { return h.address == function; });
    if (hook != hooks.end())
      line += Text(" -> [%s] %s", ExpectedAddress(hook->destination).c_str(), Owner(hook->destination).c_str());
    return {first, line};
  }

  // The Zero line of the module, if it has changes where one side is 0.
  std::vector<ShownLine> ZeroLine(const SnapshotModule& module) {
    const std::vector<uint64_t> zeros = ChangedBytes(module, true);
    if (zeros.empty()) return {};
    return {{zeros.front(), ::ZeroLine(zeros.front(), static_cast<uint32_t>(zeros.size()))}};
  }

  // Whether the debuggee changed the byte at address from or to 0.
  bool ZeroSided(uint64_t address) const {
    for (const DebuggeeReport::Patch& patch : host_->Debuggee().patches)
      if (address - patch.address < patch.after.size())
        return patch.before[address - patch.address] == 0 || patch.after[address - patch.address] == 0;
    return false;
  }

  // Where the bytes a Hook line counts end: behind the instructions the search lists, each at a
  // changed byte without a 0 on either side (one with a 0 it passes over) and not inside the one
  // before.
  uint64_t CoveredEnd(const std::vector<uint64_t>& changed) const {
    uint64_t covered = changed.front();
    for (uint64_t address : changed)
      if (address >= covered && !ZeroSided(address))
        covered = address + std::max(DisassembleInHost(address).length, 1u);
    return covered;
  }

  bool InAllocation(uint64_t address) const {
    const std::vector<DebuggeeReport::Allocation>& allocations = host_->Debuggee().allocations;
    return std::any_of(allocations.begin(), allocations.end(),
                       [&](const auto& memory) { return address - memory.address < memory.size; });
  }

  // The messages of the module's comparison, from its module line up to the next module's line.
  std::vector<std::string> BlockOf(const std::vector<std::string>& messages, const SnapshotModule& module) const {
    return MessagesOfModule(messages, OpenedLine(host_->Debuggee().processId, module.base, ""));
  }

  // The explaining lines the host shows, at their addresses.
  std::vector<ShownLine> ExplainingLinesShown() const {
    std::vector<ShownLine> lines;
    for (const ShownLine& line : host_->LinesShown())
      if (IsExplaining(line.text)) lines.push_back(line);
    return lines;
  }

  std::vector<SnapshotModule> modules_; // the debuggee's, as tool-help lists them (and the scan goes)
  std::map<std::string, PeFile> files_; // by path
};

// A comparison's messages: its module line, its section and Diff lines, then exactly the
// explaining lines, then its count.
void ExpectExplained(const std::vector<std::string>& block, const std::vector<ShownLine>& explained) {
  ASSERT_FALSE(block.empty()) << "the module was not compared";
  auto after = std::find_if(block.begin() + 1, block.end(), [](const std::string& m) {
    return m.rfind("Diff - ", 0) != 0 && m.rfind("[section ", 0) != 0;
  });
  std::vector<Matcher<std::string>> tail;
  for (const ShownLine& line : explained) tail.push_back(line.text);
  tail.push_back(MatchesRegex("Complete: \\d+ byte diff"));
  EXPECT_THAT(std::vector<std::string>(after, block.end()), ElementsAreArray(tail)) << block.front();
}

// zlib1.dll where it would be loaded, and moved to another base (its file's copy is relocated
// before it is compared, and the names are taken at the base it has).
using EachKind = WithHostAnd<HookExplanationTest, const char*>;
using HookExplanation = WithHost<HookExplanationTest>;

TEST_P(EachKind, IsNamedWithItsFunctionAndDestination) {
  ASSERT_NO_FATAL_FAILURE(Start(TheCase() + FlagsOf(kPlanted)));

  InTheHost([](HostUnderTest& host) { host.SearchHook(""); });

  std::vector<std::string> messages = Messages();
  ASSERT_FALSE(messages.empty());
  const std::string summary = messages.back();
  messages.pop_back();

  std::vector<ShownLine> shown; // the explaining lines of every module, in the scan's order
  size_t changedModules = 0;
  for (const SnapshotModule& module : modules_) {
    std::vector<ShownLine> explained;
    for (const Planted& planted : kPlanted)
      if (FileName(module.path) == planted.module) explained.push_back(HookLine(planted));
    SortByAddress(explained);
    for (const ShownLine& zero : ZeroLine(module)) explained.push_back(zero);
    ExpectExplained(BlockOf(messages, module), explained);
    shown.insert(shown.end(), explained.begin(), explained.end());
    changedModules += !ChangedBytes(module, false).empty();
  }
  const std::vector<DebuggeeReport::Hook>& hooks = host_->Debuggee().hooks;
  const size_t outside = static_cast<size_t>(
      std::count_if(hooks.begin(), hooks.end(), [&](const auto& hook) { return InAllocation(hook.destination); }));

  EXPECT_THAT(ExplainingLinesShown(), ElementsAreArray(shown));
  // The memory of its own that a hook leads to, after the last module.
  const std::vector<std::string> memory = OwnMemoryLines(host_->Debuggee());
  ASSERT_GE(messages.size(), memory.size());
  EXPECT_THAT(std::vector<std::string>(messages.end() - static_cast<long>(memory.size()), messages.end()),
              ElementsAreArray(memory));
  EXPECT_EQ(summary, SummaryLine(modules_.size(), changedModules, std::size(kPlanted), outside, memory.size()));
}

INSTANTIATE_TEST_SUITE_P(Base, EachKind, ::testing::Combine(BothHostKinds(), ::testing::Values("", " --elsewhere")),
                         [](const auto& info) {
                           return HostName(std::get<0>(info.param)) + "_" +
                                  (std::get<1>(info.param)[0] == '\0' ? "Preferred" : "Moved");
                         });

TEST_P(HookExplanation, CleanModulesAreNotExplained) {
  ASSERT_NO_FATAL_FAILURE(Start(""));

  InTheHost([](HostUnderTest& host) { host.SearchHook(""); });

  std::vector<std::string> messages = Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), SummaryLine(modules_.size(), 0, 0, 0));
  for (const SnapshotModule& module : modules_) {
    const std::vector<std::string> block = BlockOf(messages, module);
    ASSERT_GE(block.size(), 2u) << "the module was not compared: " << module.path;
    EXPECT_EQ(block[1], "Complete: 0 byte diff") << module.path;
  }
  EXPECT_THAT(messages, Each(Not(AnyOf(StartsWith("Hook - "), StartsWith("Zero - "), StartsWith("Iat - "),
                                       StartsWith("Eat - "), StartsWith("[section ")))));
  EXPECT_THAT(ExplainingLinesShown(), IsEmpty());
}

// GCC pads between functions with multi-byte NOPs (LEA ESI,[ESI+0] of 6 or 7 bytes), so the five
// bytes a hot patch takes above a function often begin inside one: above adler32_combine64 at the
// second byte of a 6-byte one, above gzopen at the third byte of a 7-byte one, and above
// deflateSetHeader at the fourth byte of a 7-byte one, whose last four bytes are 0 (then a NOP).
// Each is still a jump at F-5 and a short jump back at F, and the line is the same as over NOPs.
const Planted kPaddedHotPatches[] = {
    {"--hot-patch adler32_combine64", "zlib1.dll", "adler32_combine64", "JMP", true},
    {"--hot-patch gzopen", "zlib1.dll", "gzopen", "JMP", true},
    {"--hot-patch deflateSetHeader", "zlib1.dll", "deflateSetHeader", "JMP", true},
};

TEST_P(HookExplanation, HotPatchesOverPaddingAreNamedAfterTheirFunction) {
  ASSERT_NO_FATAL_FAILURE(Start(FlagsOf(kPaddedHotPatches)));
  std::vector<ShownLine> expected;
  for (const Planted& planted : kPaddedHotPatches) expected.push_back(HookLine(planted));
  SortByAddress(expected);

  InTheHost([](HostUnderTest& host) { host.SearchHook("zlib1"); });

  std::vector<std::string> hookLines;
  for (const std::string& message : Messages())
    if (message.rfind("Hook - ", 0) == 0) hookLines.push_back(message);
  std::vector<std::string> expectedLines;
  for (const ShownLine& line : expected) expectedLines.push_back(line.text);
  EXPECT_THAT(hookLines, ElementsAreArray(expectedLines));
}

// Two bytes set to 0, the later one first: neither gets a Diff line, yet each is a patch with its
// Hook line, in the order they lie in; the Zero line counts both and gives the lower address.
TEST_P(HookExplanation, ZeroedBytesGetAHookLineEachAndTheZeroLine) {
  ASSERT_NO_FATAL_FAILURE(Start(" --zero deflateEnd+3 --zero compress2+1"));
  const DebuggeeReport& debuggee = host_->Debuggee();
  const SnapshotModule& zlib = Loaded("zlib1.dll");
  const PeFile& file = FileOf(zlib);
  const uint64_t end = zlib.base + file.FirstSection().virtualAddress + file.FirstSection().virtualSize;
  std::vector<ShownLine> explained;
  for (const char* function : {"compress2", "deflateEnd"}) {
    const uint64_t start = zlib.base + file.ExportRva(function);
    const std::vector<uint64_t> changed = ChangedBytes(start, kLongestPatch, false);
    ASSERT_EQ(changed.size(), 1u) << function;
    const auto rva = static_cast<uint32_t>(changed[0] - zlib.base);
    explained.push_back({changed[0], ::HookLine(changed[0], CodeName(zlib, rva), 1, HookKindAt(start, changed[0], end))});
  }
  ASSERT_LT(explained[0].address, explained[1].address);
  const std::vector<ShownLine> zero = ZeroLine(zlib);
  ASSERT_EQ(zero.size(), 1u);
  explained.push_back(zero[0]);

  InTheHost([](HostUnderTest& host) { host.SearchHook("zlib1"); });

  std::vector<std::string> expected = {
      LookupLine("zlib1", debuggee.processId, debuggee.moduleBase),
      OpenedLine(debuggee.processId, debuggee.moduleBase, debuggee.modulePath)};
  for (const ShownLine& line : explained) expected.push_back(line.text);
  expected.push_back("Complete: 0 byte diff");
  EXPECT_THAT(Messages(), ElementsAreArray(expected));
  EXPECT_THAT(ExplainingLinesShown(), ElementsAreArray(explained));
}

// Hook variants as others write them, each over a function of its own, one debuggee each (their
// changed bytes together would pass the search's stop rule): the line names the transfer the
// processor reaches (kind), where it leads and whose that is, and the record the way there (path:
// %T the destination, %t 0x10 below it, %S the variable the patch stores to, %L and %H the low half
// sign-extended and the high half of the destination, %0 zero; none where the first
// instruction decides it). Those whose bytes leave the destination open get none and say what was
// found; a plain jump to the same place over another function tells the test where that is.
struct Variant {
  const char* name;
  const char* function;
  const char* to; // detour, alloc or MODULE!EXPORT
  const char* kind;
  const char* path;
};

#ifdef _WIN64
const Variant kVariants[] = {
    {"jmp", "deflateSetDictionary", "detour", "JMP", ""},
    {"call", "deflateGetDictionary", "detour", "CALL", ""},
    {"jmp-rip", "deflateResetKeep", "alloc", "JMP [ptr]", ""},
    {"jmp-abs14", "deflateReset", "detour", "JMP [ptr]", ""},
    {"mov-jmp-rax", "deflatePending", "detour", "MOV/JMP reg", ""},
    {"mov-jmp-r11", "deflatePrime", "alloc", "MOV/JMP reg", ""},
    {"mov-call-r10", "deflateParams", "alloc", "MOV/CALL reg", ""},
    {"push-mov-ret", "deflateTune", "alloc", "PUSH/MOV/RETN", "PUSH %L; MOV [RSP+0x4]=%H; RETN"},
    {"int3", "deflateBound", "detour", "INT3", ""},
    {"hot-patch", "compress2", "detour", "JMP", ""},
    {"lea-jmp-rax", "deflateInit2_", "detour", "LEA/JMP reg", "LEA RAX=%T; JMP RAX"},
    {"xor-jz", "gzbuffer", "detour", "JZ (always)", "XOR EAX=%0; JZ taken"},
    {"test-jz", "gzoffset64", "detour", "patch", ""},
    {"mov-jmp-other", "gztell64", "detour", "JMP reg", "MOV RAX=%T; JMP RCX"},
};
#else
const Variant kVariants[] = {
    {"jmp", "deflateSetDictionary", "detour", "JMP", ""},
    {"call", "deflateGetDictionary", "KERNEL32.dll!Sleep", "CALL", ""},
    {"push-ret", "deflateResetKeep", "alloc", "PUSH/RETN", ""},
    {"mov-jmp-eax", "deflateReset", "detour", "MOV/JMP reg", ""},
    {"mov-call-esi", "deflatePending", "alloc", "MOV/CALL reg", ""},
    {"hot-patch", "compress2", "detour", "JMP", ""},
    {"lea-store-jmp-mem", "deflatePrime", "detour", "LEA/JMP [ptr]", "LEA EAX=%T; MOV [%S]=%T; JMP [%S]"},
    {"lea-jmp-eax", "deflateParams", "detour", "LEA/JMP reg", "LEA EAX=%T; JMP EAX"},
    {"lea-jmp-ebx", "deflateTune", "KERNEL32.dll!Sleep", "LEA/JMP reg", "LEA EBX=%T; JMP EBX"},
    {"lea-jmp-ecx", "deflateBound", "alloc", "LEA/JMP reg", "LEA ECX=%T; JMP ECX"},
    {"lea-store-load-jmp-ebx", "deflateInit2_", "detour", "LEA/JMP reg",
     "LEA EAX=%T; MOV [%S]=%T; MOV EBX=%T; JMP EBX"},
    {"lea-push-ret", "deflateCopy", "detour", "LEA/PUSH/RETN", "LEA EAX=%T; PUSH %T; RETN"},
    {"lea-push-ret-edx", "gzdopen", "alloc", "LEA/PUSH/RETN", "LEA EDX=%T; PUSH %T; RETN"},
    {"xor-jz", "gzbuffer", "detour", "JZ (always)", "XOR EAX=0x00000000; JZ taken"},
    {"sub-jz-ecx", "gzrewind", "KERNEL32.dll!Sleep", "JZ (always)", "SUB ECX=0x00000000; JZ taken"},
    {"lea-add-call", "gzseek64", "detour", "LEA/CALL reg", "LEA EAX=%t; NOP; NOP; ADD EAX=%T; CALL EAX"},
    {"lea-add-call-ebx", "gzseek", "alloc", "LEA/CALL reg", "LEA EBX=%t; ADD EBX=%T; CALL EBX"},
    {"lea-jmp-other", "gztell64", "detour", "JMP reg", "LEA EAX=%T; JMP EBX"},
    {"test-jz", "gzoffset64", "detour", "patch", ""},
    {"push-drop-ret", "gzoffset", "KERNEL32.dll!Sleep", "RETN", "PUSH %T; ADD ESP=?; RETN"},
};
#endif

void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name << " over " << variant.function; }

// Where the plain jump that tells an open variant's place goes.
constexpr char kReferenceFunction[] = "gzclose_w";
// The longest variant's patch, and less than the distance between the functions chosen.
constexpr uint32_t kLongestVariant = 24;

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// "address=... kind=... destination=... owner=... path=..." of each hook record of the report's
// last run (the report is appended to).
std::vector<std::string> HookRecords(const std::string& path) {
  std::vector<std::string> hooks;
  const std::string text = ReadFileText(path);
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    const JsonLine record = ReadRecordLine(text.substr(at, end - at));
    if (record.Value("record") == "start") hooks.clear();
    if (record.Value("record") == "hook")
      hooks.push_back("address=" + record.Value("address") + " kind=" + record.Value("kind") + " destination=" +
                      record.Value("destination") + " owner=" + record.Value("owner") +
                      " path=" + record.Value("path"));
    at = end;
  }
  return hooks;
}

class HookVariants : public WithHostAnd<HookExplanationTest, Variant> {
protected:
  uint64_t HookedAt(const char* function) {
    const SnapshotModule& zlib = Loaded("zlib1.dll");
    return zlib.base + FileOf(zlib).ExportRva(function);
  }

  // Where the code patched at function leads, as the debuggee reported it; false when it did not.
  bool Leads(const char* function, uint64_t* destination) {
    const std::vector<DebuggeeReport::Hook>& hooks = host_->Debuggee().hooks;
    const uint64_t at = HookedAt(function);
    auto hook = std::find_if(hooks.begin(), hooks.end(), [&](const auto& h) { return h.address == at; });
    if (hook == hooks.end()) return false;
    *destination = hook->destination;
    return true;
  }

  std::string Path(const Variant& variant, uint64_t target) {
    std::string path = Replaced(variant.path, "%T", ExpectedAddress(target));
    path = Replaced(path, "%t", ExpectedAddress(target - 0x10));
    path = Replaced(path, "%L", ExpectedAddress(static_cast<uint64_t>(static_cast<int32_t>(target))));
    path = Replaced(path, "%H", ExpectedAddress(target >> 32));
    path = Replaced(path, "%0", ExpectedAddress(0));
    if (path.find("%S") != std::string::npos)
      path = Replaced(path, "%S", ExpectedAddress(host_->Debuggee().pointers.at(0).address));
    return path.empty() ? "<missing>" : path;
  }
};

TEST_P(HookVariants, LeadWhereTheProcessorGoes) {
  const Variant& variant = TheCase();
  // The variant, and the jump that tells where it would go when its bytes leave that open.
  ASSERT_NO_FATAL_FAILURE(Start(std::string(" --variant ") + variant.name + " " + variant.function + " " + variant.to +
                                " --variant jmp " + kReferenceFunction + " " + variant.to));
  uint64_t target = 0;
  const bool determined = Leads(variant.function, &target);
  if (!determined) {
    ASSERT_TRUE(Leads(kReferenceFunction, &target));
  }
  const bool hot = std::string(variant.name) == "hot-patch";
  const ShownLine line = HookLine({"", "zlib1.dll", variant.function, variant.kind, hot}, kLongestVariant);
  const ShownLine reference = HookLine({"", "zlib1.dll", kReferenceFunction, "JMP", false});
  const std::string record = Text("address=%s kind=%s destination=%s owner=%s path=%s", ExpectedAddress(line.address).c_str(),
                                  variant.kind, determined ? ExpectedAddress(target).c_str() : "<missing>",
                                  determined ? Owner(target).c_str() : "<missing>", Path(variant, target).c_str());

  InTheHost([](HostUnderTest& host) { host.SearchHook("zlib1"); });

  std::vector<std::string> hookLines;
  for (const std::string& message : Messages())
    if (message.rfind("Hook - ", 0) == 0 && message != reference.text) hookLines.push_back(message);
  EXPECT_THAT(hookLines, ElementsAre(line.text));
  std::vector<std::string> records = HookRecords(workDir_ + "\\Driftwarden.jsonl");
  const std::string referenceRecord = "address=" + ExpectedAddress(reference.address) + " ";
  records.erase(std::remove_if(records.begin(), records.end(),
                               [&](const std::string& r) { return r.rfind(referenceRecord, 0) == 0; }),
                records.end());
  EXPECT_THAT(records, ElementsAre(record));
}

INSTANTIATE_TEST_SUITE_P(Table, HookVariants, ::testing::Combine(BothHostKinds(), ::testing::ValuesIn(kVariants)),
                         [](const auto& info) {
                           std::string name = std::get<1>(info.param).name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return HostName(std::get<0>(info.param)) + "_" + name;
                         });

INSTANTIATE_TEST_SUITE_P(Hosts, HookExplanation, BothHostKinds(), HostTestName);

} // namespace
