// One module's comparison at its edges, on scripted processes whose module files the tests build:
// how the file is read, which stretch is compared, which outcome ends the comparison early, and
// how the hook search walks, counts and stops.
#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "tests/e2e/fixtures/compare_fixture.h"
#include "tests/e2e/helpers/expected_findings.h"
#include "tests/e2e/helpers/module_files.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using standin::ScriptedUser;

constexpr uint32_t kPid = 4321;
constexpr uint32_t kBase = 0x10000000; // the builder's image base: nothing to relocate
constexpr uint32_t kCodeRva = 0x1000;
// PlainModule's second section holds the IAT at its start; the builder marks every section
// executable, so the search compares it as further code, behind the IAT.
constexpr uint32_t kSecondSectionRva = 0x2000;
constexpr uint32_t kBehindTheIat = 0x100 - 8;

class CompareEdges : public CompareTest {
protected:
  // Writes the module file into the work folder and describes a process with the module loaded
  // at kBase, its memory as given (imageSize: the image's size, when the memory is not the image).
  // Returns the file's path.
  std::string Load(const std::string& name, const std::vector<uint8_t>& file, const std::vector<uint8_t>& memory,
                   uint32_t pid = kPid, std::vector<uint32_t> unreadablePages = {}, uint32_t imageSize = 0) {
    const std::string path = workDir_ + "\\" + name;
    fixture::WriteFile(path, file);
    host_.UseScriptedProcess({pid, {{path, kBase, memory, true, false, imageSize}}, std::move(unreadablePages)});
    return path;
  }

  // A one-byte instruction at each of the RVAs, so each difference there counts 1.
  void OneByteInstructionsAt(const std::vector<uint32_t>& rvas) {
    for (uint32_t rva : rvas) host_.ScriptDisasm(kBase + rva, {"CC", "INT3", ""});
  }

  std::vector<std::string> Search(const std::string& text) {
    AtTheDialog([&](ScriptedUser& user) { SearchHook(user, text); });
    return Messages();
  }

  static std::string DialogLine(const std::string& text, uint32_t pid = kPid) {
    return Text("[%s] pid: %d, Base: %X", text.c_str(), pid, kBase);
  }
  static std::string ModuleLine(const std::string& path, const char* tail = "") {
    return Text("[pid: %d] [0x%X] %s%s", kPid, kBase, path.c_str(), tail);
  }
  static std::string DiffLine(uint32_t rva, const std::vector<uint8_t>& memory, uint32_t fileOffset,
                              const std::vector<uint8_t>& file, const char* instruction = "INT3") {
    return Text("Diff - [0x%X] Mem: %02X : [0x%X] File: %02X - %s   %s", kBase + rva, memory.at(rva), fileOffset,
                file.at(fileOffset), instruction, "");
  }
  static std::string SecondSectionLine(uint32_t bytes = kBehindTheIat) {
    return SectionLine(".s1", kBase + kSecondSectionRva, bytes);
  }
  // The Hook line of the module's only patch, of `changed` bytes from rva on, in a stretch that
  // ends at endRva.
  static std::string HookAt(const std::string& module, uint32_t rva, uint32_t changed, uint32_t endRva) {
    return UnexportedHookLine(module, kBase, rva, changed, rva, endRva);
  }
};

// ---- the file read as the loader reads it, the stretch it gives ----

struct StretchCase {
  const char* name;
  void (*shape)(PeBuilder&);
  std::vector<uint32_t> changed;  // RVAs whose memory byte differs from the file's
  std::vector<uint32_t> reported; // those the search reports
  const char* fileName = "plain.dll";
  const char* moduleTail = "";            // what the module line carries behind the path
  uint32_t secondSection = kBehindTheIat; // the bytes of the second section compared
};

void PrintTo(const StretchCase& c, std::ostream* out) { *out << c.name; }

class Stretch : public CompareEdges, public ::testing::WithParamInterface<StretchCase> {};

TEST_P(Stretch, ComparesWhatTheLoaderMapped) {
  const StretchCase& c = GetParam();
  PeBuilder module = fixture::PlainModule();
  c.shape(module);
  const std::vector<uint8_t> file = module.Build();
  std::vector<uint8_t> memory = module.Map(file, 0x3000);
  const TestSection& code = module.Section(0);
  // The file byte that lies at an RVA of the code section, whether or not the section's raw data
  // and the image reach it.
  auto fileOffset = [&](uint32_t rva) { return code.rawPointer + (rva - code.virtualAddress); };
  for (uint32_t rva : c.changed) memory.at(rva) = Changed(file.at(fileOffset(rva)));
  OneByteInstructionsAt(c.changed);
  // The loader maps the image in whole pages, whatever the memory here holds beyond it.
  const std::string path = Load(c.fileName, file, memory, kPid, {}, (module.SizeOfImage() + 0xFFF) & ~0xFFFu);

  std::vector<std::string> expected = {DialogLine(c.fileName), ModuleLine(Lower(path), c.moduleTail)};
  for (uint32_t rva : c.reported) expected.push_back(DiffLine(rva, memory, fileOffset(rva), file));
  expected.push_back(SecondSectionLine(c.secondSection));
  // The first section as the loader maps it, within the image.
  const uint32_t codeEnd = std::min(code.virtualAddress + (code.virtualSize != 0 ? code.virtualSize : code.rawSize),
                                    module.SizeOfImage());
  for (const std::string& hook : OneByteHookLines(c.fileName, kBase, c.reported, codeEnd)) expected.push_back(hook);
  expected.push_back(Text("Complete: %u byte diff", static_cast<unsigned>(c.reported.size())));
  EXPECT_THAT(Search(c.fileName), ElementsAreArray(expected));
}

// A table laid out by hand, one case a row.
// clang-format off
const StretchCase kStretchCases[] = {
    // The code's first and last byte, read from the raw data (0x400), not from the size of headers (0x200).
    {"RawDataBehindTheSizeOfHeaders", [](PeBuilder&) {}, {0x1000, 0x10FF}, {0x1000, 0x10FF}},
    // The section table found behind the optional header's declared size, not at h + 248.
    {"LongerOptionalHeader", [](PeBuilder& m) { m.OptionalHeaderSize(240); }, {0x1010}, {0x1010}},
    {"ShorterOptionalHeader", [](PeBuilder& m) { m.OptionalHeaderSize(208); }, {0x1010}, {0x1010}},
    // Bytes the file does not hold for the section are not compared.
    {"RawDataShorterThanTheSection", [](PeBuilder& m) { m.Section(0).rawSize = 0x80; }, {0x1010, 0x1090}, {0x1010}},
    // A section that declares no virtual size is mapped as large as its raw data.
    {"NoVirtualSize", [](PeBuilder& m) { m.Section(0).virtualSize = 0; }, {0x1010, 0x11FF}, {0x1010, 0x11FF}},
    // The IAT that opens the section is left out; the line still carries the module's base. The
    // second section is then compared whole.
    {"SystemDll", [](PeBuilder& m) { m.Iat(0x1000, 0x10); }, {0x1008, 0x1010}, {0x1010}, "plain.dll",
     ", (system dll !)", 0x100},
    {"IatFillsTheSection", [](PeBuilder& m) { m.Iat(0x1000, 0x100); }, {0x1010}, {}, "plain.dll",
     ", (system dll !)", 0x100},
    // No IAT directory, yet compared: the path names ntdll.dll.
    {"NtdllWithTwelveDirectories", [](PeBuilder& m) { m.DirectoryCount(12); }, {0x1020}, {0x1020}, "ntdll.dll", "",
     0x100},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Files, Stretch, ::testing::ValuesIn(kStretchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes beyond the size of image are never read; a file with a section that starts there cannot
// be the image the loader mapped, whose every section lies inside it.
TEST_F(CompareEdges, FileWithASectionBeyondItsSizeOfImageIsNotTheLoadedImage) {
  PeBuilder module = fixture::PlainModule();
  module.Section(0) = {0x1000, 0x300, 0x400, 0x400};
  module.Section(1).rawPointer = 0x800;
  module.SizeOfImage(0x1100);
  const std::vector<uint8_t> file = module.Build();
  const std::string path = Load("plain.dll", file, module.Map(file, 0x3000), kPid, {}, 0x2000);
  EXPECT_THAT(
      Search("plain.dll"),
      ElementsAre(DialogLine("plain.dll"), ModuleLine(Lower(path),
                                                      ", the file is not the loaded image: its section .s1 starts at "
                                                      "0x2000, beyond SizeOfImage 0x1100, skip")));
}

// ---- modules skipped as packed: exactly two lines ----

struct PackedCase {
  const char* name;
  void (*shape)(PeBuilder&);
};

void PrintTo(const PackedCase& c, std::ostream* out) { *out << c.name; }

class Packed : public CompareEdges, public ::testing::WithParamInterface<PackedCase> {};

TEST_P(Packed, IsSkippedAfterItsModuleLine) {
  PeBuilder module = fixture::PlainModule();
  GetParam().shape(module);
  const std::vector<uint8_t> file = module.Build();
  std::vector<uint8_t> memory = module.Map(file);
  memory.at(0x1010) = Changed(memory.at(0x1010));
  const std::string path = Load("packed.dll", file, memory);

  EXPECT_THAT(Search("packed.dll"), ElementsAre(DialogLine("packed.dll"), ModuleLine(Lower(path)), "Packing, skip"));
}

// A table laid out by hand, one case a row.
// clang-format off
const PackedCase kPackedCases[] = {
    {"TwelveDirectories", [](PeBuilder& m) { m.DirectoryCount(12); }},
    {"EmptyIat", [](PeBuilder& m) { m.Iat(0x2000, 0); }},
    {"IatAtRvaZero", [](PeBuilder& m) { m.Iat(0, 8); }},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Files, Packed, ::testing::ValuesIn(kPackedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- files refused with one line ----

struct RefusedCase {
  const char* name;
  void (*shape)(PeBuilder&);
  void (*spoil)(std::vector<uint8_t>& file);
  const char* outcome;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class Refused : public CompareEdges, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, WithOneLine) {
  const RefusedCase& c = GetParam();
  PeBuilder module = fixture::PlainModule();
  c.shape(module);
  std::vector<uint8_t> file = module.Build();
  const std::vector<uint8_t> memory = module.Map(file);
  c.spoil(file);
  const std::string path = Load("refused.dll", file, memory);

  EXPECT_THAT(Search("refused.dll"), ElementsAre(DialogLine("refused.dll"), ModuleLine(Lower(path), c.outcome)));
}

void AsBuilt(PeBuilder&) {}
void Unspoilt(std::vector<uint8_t>&) {}

// A table laid out by hand, one case a row.
// clang-format off
const RefusedCase kRefusedCases[] = {
    {"EmptyFile", AsBuilt, [](std::vector<uint8_t>& f) { f.clear(); }, ", not a PE image: no MZ signature"},
    {"NoMz", AsBuilt, [](std::vector<uint8_t>& f) { f[1] = 'X'; }, ", not a PE image: no MZ signature"},
    {"PeOffsetPastTheFile", AsBuilt,
     [](std::vector<uint8_t>& f) { Put32(f, 0x3C, static_cast<uint32_t>(f.size())); },
     ", not a PE image: PE header outside the file"},
    {"PeSignatureCutByTheEnd", AsBuilt,
     [](std::vector<uint8_t>& f) { Put32(f, 0x3C, static_cast<uint32_t>(f.size() - 2)); },
     ", not a PE image: PE header outside the file"},
    {"NoPeSignature", AsBuilt, [](std::vector<uint8_t>& f) { f[0x80 + 1] = 'X'; }, ", not a PE image: no PE signature"},
    {"Pe32Plus", [](PeBuilder& m) { m.Magic(0x20B); }, Unspoilt, ", not a PE image: not a PE32 image"},
    {"NoSection", [](PeBuilder& m) { m.ClearSections(); }, Unspoilt, ", not a PE image: no section"},
    {"SectionTablePastTheFile", AsBuilt, [](std::vector<uint8_t>& f) { Put16(f, 0x80 + 20, 0xF000); },
     ", not a PE image: section table outside the file"},
    {"IatLargerThanTheSection", [](PeBuilder& m) { m.Iat(0x1000, 0x101); }, Unspoilt,
     ", IAT larger than the first section, skip"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Files, Refused, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file too large for the address space, and a stretch too large to copy.
TEST_F(CompareEdges, BuffersThatCannotBeAllocatedGiveOneLineEach) {
  PeBuilder module = fixture::PlainModule();
  const std::vector<uint8_t> file = module.Build();
  const std::string huge = workDir_ + "\\huge.dll";
  fixture::WriteFile(huge, file);
  HANDLE grown = CreateFileA(huge.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(grown, INVALID_HANDLE_VALUE);
  LONG high = 0;
  SetFilePointer(grown, 0xFFFFFFF0, &high, FILE_BEGIN); // sparse: no disk space is taken
  ASSERT_TRUE(SetEndOfFile(grown));
  CloseHandle(grown);
  PeBuilder vast = module;
  vast.Section(0).virtualSize = 0xE0000000;
  vast.SizeOfImage(0xE0002000);
  const uint32_t wideBase = 0x00100000;
  vast.ImageBase(wideBase);
  const std::vector<uint8_t> vastFile = vast.Build();
  const std::string wide = workDir_ + "\\wide.dll";
  fixture::WriteFile(wide, vastFile);
  host_.UseScriptedProcess(
      {kPid,
       {{huge, kBase, module.Map(file)}, {wide, wideBase, vast.Map(vastFile, 0x3000), true, false, vast.SizeOfImage()}},
       {}});

  AtTheDialog([&](ScriptedUser& user) {
    SearchHook(user, "huge.dll");
    SearchHook(user, "wide.dll");
  });
  DeleteFileA(huge.c_str());

  const std::string wideModule = Text("[pid: %d] [0x%X] %s", kPid, wideBase, Lower(wide).c_str());
  EXPECT_THAT(Messages(), ElementsAre(DialogLine("huge.dll"), ModuleLine(Lower(huge), ", memory alloc fail"),
                                      Text("[wide.dll] pid: %d, Base: %X", kPid, wideBase), wideModule,
                                      wideModule + ", memory alloc fail"));
}

TEST_F(CompareEdges, FilesThatCannotBeOpenedGiveOneLineEach) {
  PeBuilder module = fixture::PlainModule();
  const std::vector<uint8_t> file = module.Build();
  const std::string missing = workDir_ + "\\missing.dll";
  const std::string locked = workDir_ + "\\locked.dll";
  DeleteFileA(missing.c_str());
  fixture::WriteFile(locked, file);
  HANDLE held = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  host_.UseScriptedProcess(
      {kPid, {{missing, kBase, module.Map(file)}, {locked, kBase + 0x10000, module.Map(file)}}, {}});

  AtTheDialog([&](ScriptedUser& user) {
    SearchHook(user, "missing.dll");
    SearchHook(user, "locked.dll");
  });
  CloseHandle(held);

  EXPECT_THAT(Messages(),
              ElementsAre(DialogLine("missing.dll"), ModuleLine(Lower(missing), ", file open fail"),
                          Text("[locked.dll] pid: %d, Base: %X", kPid, kBase + 0x10000),
                          Text("[pid: %d] [0x%X] %s, file open fail", kPid, kBase + 0x10000, Lower(locked).c_str())));
}

// A module the debugger has not listed yet is compared from the process's own list when its
// headers in memory agree with its file; otherwise its line says what the user can do.
TEST_F(CompareEdges, ModuleTheHostHasNotListedIsComparedWhenItsHeadersAgree) {
  PeBuilder module = fixture::PlainModule();
  const std::vector<uint8_t> file = module.Build();
  const std::string path = workDir_ + "\\late.dll";
  const std::string erasedPath = workDir_ + "\\erased.dll";
  fixture::WriteFile(path, file);
  fixture::WriteFile(erasedPath, file);
  const uint32_t codeFile = module.Section(0).rawPointer;
  std::vector<uint8_t> memory = module.Map(file);
  memory.at(kCodeRva + 0x10) = Changed(file.at(codeFile + 0x10));
  OneByteInstructionsAt({kCodeRva + 0x10});
  standin::ScriptedModule late{path, kBase, memory};
  late.knownToHost = false;
  standin::ScriptedModule erased{erasedPath, kBase + 0x10000, module.Map(file)};
  erased.knownToHost = false;
  std::fill(erased.memory.begin(), erased.memory.begin() + 0x200, 0);
  host_.UseScriptedProcess({kPid, {late, erased}, {}});

  AtTheDialog([&](ScriptedUser& user) {
    SearchHook(user, "late.dll");
    SearchHook(user, "erased.dll");
  });
  const std::string lateModule = ModuleLine(Lower(path));
  const std::string erasedModule = Text("[pid: %d] [0x%X] %s", kPid, kBase + 0x10000, Lower(erasedPath).c_str());
  EXPECT_THAT(Messages(),
              ElementsAre(DialogLine("late.dll"), lateModule,
                          "  not yet in the debugger's module list, compared from the process's own list",
                          DiffLine(kCodeRva + 0x10, memory, codeFile + 0x10, file), SecondSectionLine(),
                          HookAt("late.dll", kCodeRva + 0x10, 1, kCodeRva + 0x100), "Complete: 1 byte diff",
                          Text("[erased.dll] pid: %d, Base: %X", kPid, kBase + 0x10000), erasedModule,
                          erasedModule + ", not yet in the debugger's module list and its headers in memory cannot be "
                                         "read to check its file: open its Executable modules window and search again, "
                                         "skip"));
}

TEST_F(CompareEdges, ProcessIdZeroLeavesNoLine) {
  PeBuilder module = fixture::PlainModule();
  const std::vector<uint8_t> file = module.Build();
  std::vector<uint8_t> memory = module.Map(file);
  memory.at(0x1010) = Changed(memory.at(0x1010));
  Load("plain.dll", file, memory, 0);

  EXPECT_THAT(Search("plain.dll"), ElementsAre(DialogLine("plain.dll", 0)));
  for (const standin::ServiceCall& call : host_.ServiceCalls()) EXPECT_NE(call.service, standin::Service::FindModule);
}

// ---- system processes: read from the system directory ----

// A module file placed in the system directory for one test, and removed again.
class SystemDirectoryFile {
public:
  SystemDirectoryFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    char directory[MAX_PATH] = {};
    UINT length = GetSystemDirectoryA(directory, sizeof directory);
    if (length == 0 || length >= sizeof directory) throw std::runtime_error("no system directory");
    path_ = std::string(directory) + "\\" + name;
    if (GetFileAttributesA(path_.c_str()) != INVALID_FILE_ATTRIBUTES)
      throw std::runtime_error(path_ + " exists already; the test will not replace it");
    fixture::WriteFile(path_, bytes);
  }
  ~SystemDirectoryFile() { DeleteFileA(path_.c_str()); }
  SystemDirectoryFile(const SystemDirectoryFile&) = delete;
  SystemDirectoryFile& operator=(const SystemDirectoryFile&) = delete;

  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

struct SystemProcessCase {
  const char* name;
  const char* hostPath; // what the host reports
  const char* fileName; // what is read from the system directory
  const char* typed;
};

void PrintTo(const SystemProcessCase& c, std::ostream* out) { *out << c.name; }

class SystemProcess : public CompareEdges, public ::testing::WithParamInterface<SystemProcessCase> {};

TEST_P(SystemProcess, IsReadFromTheSystemDirectory) {
  const SystemProcessCase& c = GetParam();
  PeBuilder module = fixture::PlainModule();
  const std::vector<uint8_t> file = module.Build();
  std::vector<uint8_t> memory = module.Map(file);
  memory.at(0x1010) = Changed(memory.at(0x1010));
  OneByteInstructionsAt({0x1010});
  SystemDirectoryFile placed(c.fileName, file);
  host_.UseScriptedProcess({kPid, {{c.hostPath, kBase, memory}}, {}});

  // The system directory's path as the system reports it, not lower-cased.
  EXPECT_THAT(Search(c.typed),
              ElementsAre(DialogLine(c.typed), ModuleLine(placed.Path()), DiffLine(0x1010, memory, 0x410, file),
                          SecondSectionLine(), HookAt(c.fileName, 0x1010, 1, 0x1100), "Complete: 1 byte diff"));
}

// A table laid out by hand, one case a row.
// clang-format off
const SystemProcessCase kSystemProcessCases[] = {
    {"Csrss", "\\??\\D:\\Elsewhere\\SYSTEM32\\CsRsS.exe", "csrss.exe", "csrss"},
    {"Smss", "\\SystemRoot\\System32\\smss.exe", "smss.exe", "smss"},
    {"Winlogon", "E:\\WINNT\\system32\\WINLOGON.EXE", "winlogon.exe", "winlogon"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Paths, SystemProcess, ::testing::ValuesIn(kSystemProcessCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the walk: steps, counts, zero bytes, the end of the stretch, the stop rule ----

// A module whose code section differs from its file at each of the RVAs given.
struct ChangedModule {
  explicit ChangedModule(const std::vector<uint32_t>& rvas) : file(module.Build()), memory(module.Map(file)) {
    for (uint32_t rva : rvas) memory.at(rva) = Changed(file.at(FileOffset(rva)));
  }
  static uint32_t FileOffset(uint32_t rva) { return 0x400 + (rva - kCodeRva); }

  PeBuilder module = fixture::PlainModule();
  std::vector<uint8_t> file;
  std::vector<uint8_t> memory;
};

struct StepCase {
  const char* name;
  const char* dump;
  uint32_t length; // what the search counts and passes over
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

class Step : public CompareEdges, public ::testing::WithParamInterface<StepCase> {};

// Nine differing bytes in a row; the first disassembles to the dump under test, the rest to one
// byte each. The search resumes behind the first instruction's bytes, at least one byte on; the
// nine make one patch.
TEST_P(Step, ResumesBehindTheInstructionsBytes) {
  const StepCase& c = GetParam();
  std::vector<uint32_t> rvas;
  for (uint32_t rva = 0x1010; rva < 0x1019; ++rva) rvas.push_back(rva);
  ChangedModule changed(rvas);
  OneByteInstructionsAt(rvas);
  host_.ScriptDisasm(kBase + 0x1010, {c.dump, "UNDER TEST", ""});
  const std::string path = Load("plain.dll", changed.file, changed.memory);

  std::vector<std::string> expected = {DialogLine("plain.dll"), ModuleLine(Lower(path)),
                                       DiffLine(0x1010, changed.memory, 0x410, changed.file, "UNDER TEST")};
  uint32_t total = c.length;
  for (uint32_t rva = 0x1010 + std::max(c.length, 1u); rva < 0x1019; ++rva, ++total)
    expected.push_back(DiffLine(rva, changed.memory, ChangedModule::FileOffset(rva), changed.file));
  expected.push_back(SecondSectionLine());
  expected.push_back(HookAt("plain.dll", 0x1010, 9, 0x1100));
  expected.push_back(Text("Complete: %u byte diff", total));
  EXPECT_THAT(Search("plain.dll"), ElementsAreArray(expected));
}

// A table laid out by hand, one case a row.
// clang-format off
const StepCase kStepCases[] = {
    // Two separators: six bytes, and the byte right behind them is compared.
    {"PrefixDisplacement", "64:A1 00000000", 6},
    {"OneSeparator", "E8 1A2B0000", 5},
    {"NoSeparator", "8BFF", 2},
    {"PrefixImmediate", "66:35 3412", 4},
    {"OneDigit", "C", 0},
    {"Empty", "", 0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Dumps, Step, ::testing::ValuesIn(kStepCases),
                         [](const auto& info) { return std::string(info.param.name); });

// No Diff line lists them; each is a patch with its Hook line all the same, and the one Zero line
// counts them, at the first of them.
TEST_F(CompareEdges, ZeroBytesGetNoDiffLineButAHookLine) {
  ChangedModule changed({0x1030});
  changed.memory.at(0x1010) = 0;                          // 0 in memory only
  changed.file.at(ChangedModule::FileOffset(0x1020)) = 0; // 0 in the file only
  changed.memory.at(0x1020) = 0x5A;
  OneByteInstructionsAt({0x1010, 0x1020, 0x1030});
  const std::string path = Load("plain.dll", changed.file, changed.memory);

  std::vector<std::string> expected = {DialogLine("plain.dll"), ModuleLine(Lower(path)),
                                       DiffLine(0x1030, changed.memory, 0x430, changed.file), SecondSectionLine()};
  for (const std::string& hook : OneByteHookLines("plain.dll", kBase, {0x1010, 0x1020, 0x1030}, 0x1100))
    expected.push_back(hook);
  expected.push_back(ZeroLine(kBase + 0x1010, 2));
  expected.push_back("Complete: 1 byte diff");
  EXPECT_THAT(Search("plain.dll"), ElementsAreArray(expected));
}

// The last byte of the stretch, at the end of a page, opens a call whose other four bytes lie
// beyond it: the host reads them from the debuggee, or gives 0 where it cannot read them, and the
// search counts all five. The second section starts on the next page: compared there, or, when the
// page is unreadable, said so with its figures instead of "Complete".
struct EndCase {
  const char* name;
  bool nextPageReadable;
  uint32_t relative;       // the call's 32-bit displacement as the disassembler gets it
  const char* instruction; // as the host shows it
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class EndOfTheStretch : public CompareEdges, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndOfTheStretch, IsDisassembledFromTheDebuggee) {
  const EndCase& c = GetParam();
  PeBuilder module = fixture::PlainModule();
  module.Section(0) = {kCodeRva, 0x1000, 0x400, 0x1000};
  module.Section(1).rawPointer = 0x1400;
  const std::vector<uint8_t> file = module.Build();
  std::vector<uint8_t> memory = module.Map(file);
  const uint32_t last = 0x1FFF;
  memory.at(last) = 0xE8;
  Put32(memory, last + 1, 0x44332211);
  ASSERT_NE(file.at(0x400 + last - kCodeRva), 0xE8);
  std::vector<uint32_t> unreadable;
  if (!c.nextPageReadable) unreadable.push_back(kBase + 0x2000);
  const std::string path = Load("plain.dll", file, memory, kPid, unreadable);

  const std::string unread = Text(
      ", memory read fail: the debugger delivered 0 of %u bytes, compared the first 0: 5 byte diff", kBehindTheIat);
  const std::string end = c.nextPageReadable ? "Complete: 5 byte diff" : ModuleLine(Lower(path), unread.c_str());
  // The Hook line decodes the call as the Diff line does, from the debuggee; where the next page
  // cannot be read, only its opening byte is known: a patch. A scripted process gives no process
  // handle, so the memory's kind is unknown.
  const HookKind kind = c.nextPageReadable ? HookKind{"CALL", true, kBase + last + 5 + c.relative} : HookKind{"patch"};
  const std::string hook = HookLine(kBase + last, Text("plain.dll+0x%X", last), 1, kind,
                                    c.nextPageReadable ? "outside every module (unknown)" : "");
  EXPECT_THAT(Search("plain.dll"), ElementsAre(DialogLine("plain.dll"), ModuleLine(Lower(path)),
                                               DiffLine(last, memory, 0x400 + last - kCodeRva, file, c.instruction),
                                               SecondSectionLine(), hook, end));
}

// A table laid out by hand, one case a row.
// clang-format off
const EndCase kEndCases[] = {
    {"NextPageReadable", true, 0x44332211, "CALL 54334215"},      // outside every module
    {"NextPageUnreadable", false, 0, "CALL plain.10002004"}, // in the module itself
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Pages, EndOfTheStretch, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every byte differs and counts 1: differences are reported while the count is 0 to 50, and the
// search stops at the 52nd, before the second section. The 51 reported make one patch.
TEST_F(CompareEdges, StopsAtTheFirstDifferenceAfterFiftyBytes) {
  std::vector<uint32_t> rvas;
  for (uint32_t rva = kCodeRva; rva < kCodeRva + 0x100; ++rva) rvas.push_back(rva);
  ChangedModule changed(rvas);
  OneByteInstructionsAt(rvas);
  const std::string path = Load("plain.dll", changed.file, changed.memory);

  std::vector<std::string> expected = {DialogLine("plain.dll"), ModuleLine(Lower(path))};
  for (uint32_t rva = kCodeRva; rva < kCodeRva + 51; ++rva)
    expected.push_back(DiffLine(rva, changed.memory, ChangedModule::FileOffset(rva), changed.file));
  expected.push_back(HookAt("plain.dll", kCodeRva, 51, kCodeRva + 0x100));
  expected.push_back("too many diff !! compare stop.");
  expected.push_back("Complete: 51 byte diff");
  EXPECT_THAT(Search("plain.dll"), ElementsAreArray(expected));
}

} // namespace

namespace {

// ---- what the comparison reads short is said so, never "Complete" ----

// A kernel file that reports a page's size and delivers a few bytes: a read that gives less than
// the file's size. Nothing is compared.
TEST_F(CompareEdges, FileThatReadsShortGivesOneLineAndNoComparison) {
  const std::string path = "Z:\\sys\\devices\\system\\cpu\\online";
  HANDLE probe = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(probe, INVALID_HANDLE_VALUE);
  const DWORD size = GetFileSize(probe, nullptr);
  char bytes[4096];
  DWORD delivered = 0;
  ASSERT_TRUE(ReadFile(probe, bytes, sizeof bytes, &delivered, nullptr));
  CloseHandle(probe);
  ASSERT_LT(delivered, size) << "the fixture must read short";
  PeBuilder module = fixture::PlainModule();
  host_.UseScriptedProcess({kPid, {{path, kBase, module.Map(module.Build())}}, {}});

  EXPECT_THAT(
      Search("cpu\\online"),
      ElementsAre(DialogLine("cpu\\online"), Text("[pid: %d] [0x%X] %s, file read fail: %lu of %lu bytes read, skip",
                                                  kPid, kBase, Lower(path).c_str(), delivered, size)));
}

// Three pages of code, the middle one unreadable: the host delivers two of them. The first page is
// compared; the difference behind the hole is not, and the end line says how much was delivered.
TEST_F(CompareEdges, MemoryCopyWithAnUnreadablePageIsComparedUpToItAndNotCalledComplete) {
  PeBuilder module = fixture::PlainModule();
  module.Section(0) = {kCodeRva, 0x3000, 0x400, 0x3000};
  module.Section(1) = {0x4000, 0x100, 0x3400, 0x200};
  module.Iat(0x4000, 8);
  module.SizeOfImage(0x5000);
  const std::vector<uint8_t> file = module.Build();
  std::vector<uint8_t> memory = module.Map(file);
  for (uint32_t rva : {0x1010u, 0x3010u}) memory.at(rva) = Changed(file.at(0x400 + rva - kCodeRva));
  OneByteInstructionsAt({0x1010, 0x3010});
  const std::string path = Load("holed.dll", file, memory, kPid, {kBase + 0x2000});

  EXPECT_THAT(Search("holed.dll"),
              ElementsAre(DialogLine("holed.dll"), ModuleLine(Lower(path)), DiffLine(0x1010, memory, 0x410, file),
                          SectionLine(".s1", kBase + 0x4000, kBehindTheIat), HookAt("holed.dll", 0x1010, 1, 0x2000),
                          ModuleLine(Lower(path),
                                     ", memory read fail: the debugger delivered 8192 of 12288 bytes, "
                                     "compared the first 4096: 1 byte diff")));
}

} // namespace
