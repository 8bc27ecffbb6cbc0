// The XOR sweep, run as a user runs it: from the dialog, on crafted modules of a scripted debuggee
// and on a real third-party module, with every message the dialog's progress bar receives.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/fixtures/compare_fixture.h"
#include "tests/e2e/helpers/expected_findings.h"
#include "tests/e2e/helpers/module_files.h"
#include "tests/e2e/helpers/pe_file.h"
#include "tests/e2e/helpers/process_snapshot.h"
#include "tests/standin/services/progress_recorder.h"
#include "ui/resource_ids.h"

namespace {

using standin::ProgressMessage;
using standin::ScriptedUser;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

constexpr uint32_t kPid = 4321;
constexpr uint32_t kBase = 0x10000000;
constexpr uint32_t kCodeRva = 0x1000;
constexpr uint32_t kCodeFileOffset = 0x400;
constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kFileAlignment = 0x200;

uint32_t RoundUp(size_t size, uint32_t unit) {
  return static_cast<uint32_t>(std::max<size_t>(1, (size + unit - 1) / unit) * unit);
}

enum class Iat { AfterCode, OpensCode, None };

// A module whose first section is code, as its file holds it and as it lies in memory, where the
// bytes `beyond` follow the section.
struct CodeModule {
  std::string name;
  Bytes code;
  Bytes beyond;
  Iat iat = Iat::AfterCode;
  uint32_t iatSize = 8;
  uint32_t base = kBase;
};

// Writes the module's file to path and gives the module as the scripted debuggee holds it.
standin::ScriptedModule Craft(const CodeModule& module, const std::string& path) {
  const uint32_t codeSize = static_cast<uint32_t>(module.code.size());
  const uint32_t codeSpan = RoundUp(module.code.size() + module.beyond.size(), kPage);
  PeBuilder pe;
  pe.ImageBase(module.base)
      .ClearSections()
      .AddSection({kCodeRva, codeSize, kCodeFileOffset, RoundUp(module.code.size(), kFileAlignment)})
      .SizeOfImage(kCodeRva + codeSpan + kPage) // a page behind the code for the IAT
      .FillBehindSectionTable();
  switch (module.iat) {
  case Iat::AfterCode: pe.Iat(kCodeRva + codeSpan, module.iatSize); break;
  case Iat::OpensCode: pe.Iat(kCodeRva, module.iatSize); break;
  case Iat::None: break;
  }
  Bytes file = pe.Build();
  std::copy(module.code.begin(), module.code.end(), file.begin() + kCodeFileOffset);
  Bytes memory = pe.Map(file);
  std::copy(module.beyond.begin(), module.beyond.end(), memory.begin() + kCodeRva + codeSize);
  fixture::WriteFile(path, file);
  return {path, module.base, memory};
}

// Instruction lines of a sweep: RVA and instruction text (the stand-in's comments are empty).
struct XorLine {
  uint32_t rva;
  std::string instruction;
};

class XorSweep : public CompareTest {
protected:
  std::string PathOf(const CodeModule& module) const { return workDir_ + "\\" + module.name; }

  void UseModules(const std::vector<CodeModule>& modules) {
    standin::ScriptedProcess process{kPid, {}, {}};
    for (const CodeModule& module : modules) process.modules.push_back(Craft(module, PathOf(module)));
    host_.UseScriptedProcess(process);
  }

  // What the sweep of one module logs: its module line, then its instruction lines.
  Lines ModuleLines(const CodeModule& module, const std::vector<XorLine>& lines) const {
    Lines expected = {Text("[pid: %u] [0x%X] %s%s", kPid, module.base, Lower(PathOf(module)).c_str(),
                           module.iat == Iat::OpensCode ? ", (system dll !)" : "")};
    for (const XorLine& line : lines)
      expected.push_back(Text("Xor - [0x%X] %s   ", module.base + line.rva, line.instruction.c_str()));
    return expected;
  }

  void WatchProgressBar(ScriptedUser& user) {
    if (!bar_) bar_.emplace(user.Control(IDC_PROGRESS));
  }

  // Types text, presses XOR, and waits for the box that ends the sweep and for every progress
  // message posted before it.
  void SweepOne(ScriptedUser& user, const std::string& text) {
    WatchProgressBar(user);
    const size_t boxes = host_.Boxes().size();
    user.Type(text);
    user.Press(IDC_XOR);
    user.WaitFor([&] { return host_.Boxes().size() > boxes; }, "the box that ends the sweep");
    user.WaitFor([&] { return user.IsEnabled(IDC_XOR); }, "the buttons to come back");
    bar_->WaitForPosted();
  }

  void SweepAllModules(ScriptedUser& user) {
    WatchProgressBar(user);
    const size_t boxes = host_.Boxes().size();
    user.TickAllModules();
    user.Press(IDC_XOR);
    user.WaitFor([&] { return host_.Boxes().size() > boxes; }, "the worker's final box");
    bar_->WaitForPosted();
  }

  size_t Disassembled() const {
    const std::vector<standin::ServiceCall> calls = host_.ServiceCalls();
    return std::count_if(calls.begin(), calls.end(),
                         [](const standin::ServiceCall& call) { return call.service == standin::Service::Disasm; });
  }

  std::optional<standin::ProgressRecorder> bar_; // outlives the dialog
};

// Checks that messages[at...] are one sweep of a stretch of `length` bytes: the range 0..length,
// positions within it, each at least a thousandth of the range past the one before, and the end of
// the range last. Returns the positions; `at` moves to the next sweep's messages.
std::vector<uint32_t> ExpectSweepProgress(const std::vector<ProgressMessage>& messages, size_t& at, uint32_t length) {
  if (at >= messages.size()) {
    ADD_FAILURE() << "no range message for a sweep of " << length << " bytes";
    return {};
  }
  EXPECT_EQ(messages[at].message, static_cast<UINT>(PBM_SETRANGE32)) << "message " << at;
  EXPECT_EQ(messages[at].wParam, 0u);
  EXPECT_EQ(static_cast<uint32_t>(messages[at].lParam), length);
  std::vector<uint32_t> positions;
  for (++at; at < messages.size() && messages[at].message != PBM_SETRANGE32; ++at) {
    EXPECT_EQ(messages[at].message, static_cast<UINT>(PBM_SETPOS)) << "message " << at;
    positions.push_back(static_cast<uint32_t>(messages[at].wParam));
  }
  if (positions.empty() || positions.back() != length) {
    ADD_FAILURE() << "the sweep of " << length << " bytes does not end at the end of its range";
    return positions;
  }
  const uint32_t minimumMove = std::max<uint32_t>(1, length / 1000);
  uint32_t before = 0;
  for (size_t i = 0; i + 1 < positions.size(); ++i) {
    EXPECT_LE(positions[i], length);
    EXPECT_GE(positions[i], before + minimumMove) << "position " << i << " of the sweep of " << length;
    before = positions[i];
  }
  return positions;
}

struct SweepCase {
  const char* name;
  CodeModule module;
  uint32_t length;     // of the swept stretch
  size_t instructions; // disassembled
  std::vector<XorLine> lines;
};

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

class OneModule : public XorSweep, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(OneModule, LogsTheSelectedXorsAndDrivesTheBar) {
  const SweepCase& c = GetParam();
  UseModules({c.module});
  AtTheDialog([&](ScriptedUser& user) { SweepOne(user, c.module.name); });

  Lines expected = {Text("[%s] pid: %u, Base: %X", c.module.name.c_str(), kPid, c.module.base)};
  for (const std::string& line : ModuleLines(c.module, c.lines)) expected.push_back(line);
  EXPECT_EQ(Messages(), expected);
  EXPECT_EQ(Disassembled(), c.instructions);
  // The dialog posts nothing of its own around a one-module sweep.
  const std::vector<ProgressMessage> messages = bar_->Messages();
  size_t at = 0;
  ExpectSweepProgress(messages, at, c.length);
  EXPECT_EQ(at, messages.size());
}

const SweepCase kOneModuleCases[] = {
    {"Selection",
     {"selection.dll",
      {0x31, 0xC0,                         // xor eax,eax: a listed clearing encoding
       0x33, 0xC0,                         // xor eax,eax through opcode 33: not selected
       0x31, 0xC9,                         // xor ecx,ecx: not listed
       0x34, 0x05,                         // xor al,5
       0x35, 0x78, 0x56, 0x34, 0x12,       // xor eax,12345678
       0x32, 0xC1,                         // xor al,cl
       0x30, 0xE4,                         // xor ah,ah: listed
       0x66, 0x35, 0x34, 0x12,             // operand-size prefix
       0x64, 0x31, 0xC9,                   // segment prefix
       0x80, 0xF0, 0x05,                   // group opcodes
       0x81, 0xF0, 0x78, 0x56, 0x34, 0x12, //
       0x83, 0xF0, 0x05,                   //
       0x30, 0x08,                         // xor [eax],cl
       0xC3},
      {}},
     0x27,
     14,
     {{0x1004, "XOR ECX,ECX"},
      {0x1006, "XOR AL,5"},
      {0x1008, "XOR EAX,12345678"},
      {0x100D, "XOR AL,CL"},
      {0x1024, "XOR BYTE PTR DS:[EAX],CL"}}},
    // The last instruction is read in full from the debuggee, and the walk ends behind it.
    {"LastInstructionReachesBeyond",
     {"beyond.dll", {0x90, 0x35, 0x78}, {0x56, 0x34, 0x12, 0x31, 0xC9}},
     3,
     2,
     {{0x1001, "XOR EAX,12345678"}}},
    // At the stretch's last byte the second byte of the pair comes from the bytes read there.
    {"ClearingEncodingAcrossTheEnd", {"clearing.dll", {0x90, 0x31}, {0xC0}}, 2, 2, {}},
    {"OtherSelfXorAcrossTheEnd", {"selfxor.dll", {0x90, 0x31}, {0xC9}}, 2, 2, {{0x1001, "XOR ECX,ECX"}}},
    // The sweep starts behind the IAT, whose bytes would read as XORs.
    {"IatOpensTheSection",
     {"system.dll", {0x31, 0xC9, 0x31, 0xC9, 0x31, 0xC9, 0x31, 0xC9, 0x34, 0x05}, {}, Iat::OpensCode, 8},
     2,
     1,
     {{0x1008, "XOR AL,5"}}},
    {"EmptyStretch",
     {"empty.dll", {0x31, 0xC9, 0x31, 0xC9, 0x31, 0xC9, 0x31, 0xC9}, {0x31, 0xC9}, Iat::OpensCode, 8},
     0,
     0,
     {}},
};

INSTANTIATE_TEST_SUITE_P(XorSweep, OneModule, ::testing::ValuesIn(kOneModuleCases),
                         [](const ::testing::TestParamInfo<SweepCase>& info) { return info.param.name; });

TEST_F(XorSweep, SweepsAModuleThatAHookSearchSkipsAsPacked) {
  const CodeModule packed{"packed.dll", {0x90, 0x31, 0xC9}, {}, Iat::None, 0};
  UseModules({packed});
  AtTheDialog([&](ScriptedUser& user) {
    SweepOne(user, packed.name);
    SearchHook(user, packed.name);
  });

  const std::string opened = Text("[%s] pid: %u, Base: %X", packed.name.c_str(), kPid, packed.base);
  Lines expected = {opened};
  for (const std::string& line : ModuleLines(packed, {{0x1001, "XOR ECX,ECX"}})) expected.push_back(line);
  expected.push_back(opened);
  expected.push_back(ModuleLines(packed, {})[0]);
  expected.push_back("Packing, skip");
  EXPECT_EQ(Messages(), expected);
}

TEST_F(XorSweep, AllModulesSetTheRangeAnewForEachModule) {
  const std::vector<CodeModule> modules = {
      {"first.dll", {0x31, 0xC9, 0x90, 0x90}, {}, Iat::AfterCode, 8, 0x10000000},
      {"second.dll", Bytes(3000, 0x90), {}, Iat::AfterCode, 8, 0x20000000},
      {"third.dll", {0x31, 0xC9, 0x31, 0xC9, 0x34, 0x05}, {}, Iat::OpensCode, 4, 0x30000000}};
  UseModules(modules);
  AtTheDialog([&](ScriptedUser& user) { SweepAllModules(user); });

  Lines expected;
  const std::vector<std::vector<XorLine>> lines = {{{0x1000, "XOR ECX,ECX"}}, {}, {{0x1004, "XOR AL,5"}}};
  for (size_t i = 0; i < modules.size(); ++i)
    for (const std::string& line : ModuleLines(modules[i], lines[i])) expected.push_back(line);
  EXPECT_EQ(Messages(), expected);
  // The dialog and the worker post nothing of their own: each module's sweep sets its range.
  const std::vector<ProgressMessage> messages = bar_->Messages();
  size_t at = 0;
  for (uint32_t length : {4u, 3000u, 2u}) ExpectSweepProgress(messages, at, length);
  EXPECT_EQ(at, messages.size());
}

// More instructions than a thread's queue holds posted messages (10,000 on Windows), while the
// dialog's thread is inside the sweep and reads none of them.
TEST_F(XorSweep, ProgressMessagesStayFewOnAModuleOfManyInstructions) {
  const Bytes block = {0x8B, 0xFF, 0xB8, 0x01, 0x02, 0x03, 0x04, 0x90}; // mov edi,edi; mov eax,imm; nop
  constexpr size_t kBlocks = 4000;
  CodeModule many{"many.dll", {}, {}};
  for (size_t i = 0; i < kBlocks; ++i) many.code.insert(many.code.end(), block.begin(), block.end());
  const uint32_t length = static_cast<uint32_t>(many.code.size());
  UseModules({many});

  standin::ProgressState shown = {};
  AtTheDialog([&](ScriptedUser& user) {
    SweepOne(user, many.name);
    shown = user.Progress();
  });

  EXPECT_EQ(Disassembled(), 3 * kBlocks);
  const std::vector<ProgressMessage> messages = bar_->Messages();
  size_t at = 0;
  const std::vector<uint32_t> positions = ExpectSweepProgress(messages, at, length);
  EXPECT_EQ(at, messages.size());
  EXPECT_LE(positions.size(), 1000u + 2u);
  // Each position but the final one is the offset of an instruction's last byte.
  std::vector<uint32_t> notLastBytes;
  for (size_t i = 0; i + 1 < positions.size(); ++i) {
    const uint32_t inBlock = positions[i] % block.size();
    if (inBlock != 1 && inBlock != 6 && inBlock != 7) notLastBytes.push_back(positions[i]);
  }
  EXPECT_THAT(notLastBytes, ::testing::IsEmpty());
  EXPECT_EQ(shown.low, 0);
  EXPECT_EQ(shown.high, static_cast<int>(length));
  EXPECT_EQ(shown.position, static_cast<int>(length));
}

// The selection rule, applied here on its own to what the host's disassembler gives.
bool IsSelected(const std::string& dump, uint8_t opcode, uint8_t modrm) {
  static const uint8_t kClearing[][2] = {{0x30, 0xE4}, {0x30, 0xED}, {0x30, 0xFF}, {0x31, 0xC0},
                                         {0x31, 0xD2}, {0x31, 0xDB}, {0x32, 0xC0}, {0x32, 0xC9},
                                         {0x32, 0xD2}, {0x32, 0xDB}, {0x32, 0xF6}};
  if (dump.size() < 2 || dump[0] != '3' || std::string("01245").find(dump[1]) == std::string::npos) return false;
  return std::none_of(std::begin(kClearing), std::end(kClearing),
                      [&](const uint8_t(&pair)[2]) { return pair[0] == opcode && pair[1] == modrm; });
}

// A linear disassembly of the debuggee's stretch through the host's own services, as the test
// walks it: the XOR lines it should give.
Lines LinearXorLines(uint32_t start, uint32_t length) {
  Bytes copy(length + 1); // and the byte behind the stretch, for an instruction that reaches beyond
  HostReadMemory(copy.data(), start, length + 1, host_abi::kReadSkipBreakpoints);
  Lines lines;
  for (uint32_t pos = 0; pos < length;) {
    const uint32_t address = start + pos;
    const Instruction shown = DisassembleInHost(address);
    if (IsSelected(shown.dump, copy[pos], copy[pos + 1]))
      lines.push_back(Text("Xor - [0x%X] %s   %s", address, shown.result.c_str(), shown.comment.c_str()));
    pos += std::max<uint32_t>(1, shown.length);
  }
  return lines;
}

TEST_F(XorSweep, ThirdPartyModuleGivesWhatALinearDisassemblyGives) {
  host_.StartDebuggee(TEST_DEBUGGEE);
  const standin::DebuggeeReport& debuggee = host_.Debuggee();
  const fixture::PeFile file(debuggee.modulePath);
  ASSERT_FALSE(file.IatOpensFirstSection()); // so the stretch is the whole first section
  const fixture::FileSection& code = file.FirstSection();
  const uint32_t start = debuggee.moduleBase + code.virtualAddress;

  AtTheDialog([&](ScriptedUser& user) { SweepOne(user, "zlib1"); });

  const Lines linear = LinearXorLines(start, code.virtualSize);
  EXPECT_GT(linear.size(), 10u);
  Lines expected = {
      Text("[zlib1] pid: %u, Base: %X", debuggee.processId, debuggee.moduleBase),
      Text("[pid: %u] [0x%X] %s", debuggee.processId, debuggee.moduleBase, Lower(debuggee.modulePath).c_str())};
  expected.insert(expected.end(), linear.begin(), linear.end());
  EXPECT_EQ(Messages(), expected);
  size_t at = 0;
  ExpectSweepProgress(bar_->Messages(), at, code.virtualSize);
}

// The host's disassembly calls a sweep of a stretch should make when it walks the instructions
// the per-instruction walk finds: the texts for those whose first byte makes a candidate, and for
// those within 16 bytes of the stretch's end, which are read from the debuggee; the length alone
// for every other one.
struct DisasmCounts {
  size_t texts = 0;
  size_t lengths = 0;
};

DisasmCounts ExpectedDisasm(uint32_t start, uint32_t length) {
  Bytes copy(length);
  HostReadMemory(copy.data(), start, length, host_abi::kReadSkipBreakpoints);
  DisasmCounts counts;
  for (uint32_t pos = 0; pos < length;) {
    const uint8_t first = copy[pos];
    const bool candidate = first >= 0x30 && first <= 0x35 && first != 0x33;
    ++(candidate || length - pos < 16 ? counts.texts : counts.lengths);
    pos += std::max<uint32_t>(1, DisassembleInHost(start + pos).length);
  }
  return counts;
}

DisasmCounts DisasmCalls(const std::vector<standin::ServiceCall>& calls) {
  DisasmCounts counts;
  for (const standin::ServiceCall& call : calls) {
    if (call.service != standin::Service::Disasm) continue;
    EXPECT_TRUE(call.disasmMode == host_abi::kDisasmFull || call.disasmMode == host_abi::kDisasmLength);
    ++(call.disasmMode == host_abi::kDisasmFull ? counts.texts : counts.lengths);
  }
  return counts;
}

size_t ReadCalls(const std::vector<standin::ServiceCall>& calls) {
  return std::count_if(calls.begin(), calls.end(),
                       [](const standin::ServiceCall& call) { return call.service == standin::Service::ReadMemory; });
}

class RealModule : public XorSweep, public ::testing::WithParamInterface<const char*> {};

// The sweep disassembles from the copy it took, asking the host for the texts only where they can
// make a line; its lines are the per-instruction walk's, every one in order: a 16-byte read of the
// debuggee and a full disassembly for each instruction (LinearXorLines).
TEST_P(RealModule, SweepGivesTheInstructionWalksLinesFromItsCopyAndLengthsAlone) {
  const std::string name = GetParam();
  host_.StartDebuggee(TEST_DEBUGGEE);
  const uint32_t pid = host_.Debuggee().processId;
  std::optional<SnapshotModule> module;
  for (const SnapshotModule& loaded : ModulesOf(pid))
    if (Lower(loaded.path).find("\\" + name + ".dll") != std::string::npos) module = loaded;
  ASSERT_TRUE(module.has_value()) << name;
  const fixture::PeFile file(module->path);
  ASSERT_FALSE(file.IatOpensFirstSection()); // so the stretch is the whole first section
  const uint32_t start = module->base + file.FirstSection().virtualAddress;
  const uint32_t length = file.FirstSection().virtualSize;

  AtTheDialog([&](ScriptedUser& user) { SweepOne(user, name); });
  const std::vector<standin::ServiceCall> sweep = host_.ServiceCalls();

  const Lines linear = LinearXorLines(start, length);
  EXPECT_GT(linear.size(), 10u);
  Lines expected = {LookupLine(name, pid, module->base), OpenedLine(pid, module->base, module->path)};
  expected.insert(expected.end(), linear.begin(), linear.end());
  EXPECT_EQ(Messages(), expected);
  const DisasmCounts made = DisasmCalls(sweep);
  const DisasmCounts wanted = ExpectedDisasm(start, length);
  EXPECT_EQ(made.texts, wanted.texts);
  EXPECT_EQ(made.lengths, wanted.lengths);
  EXPECT_GT(wanted.lengths, 20 * wanted.texts);
  // The copy, the headers and the instructions at the end: nothing read for the others.
  EXPECT_LT(ReadCalls(sweep), 32u);
}

INSTANTIATE_TEST_SUITE_P(XorSweep, RealModule, ::testing::Values("zlib1", "kernel32"));

double Seconds(LONGLONG ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

// From the box's appearance until its button press came through.
double TimeToTakeTheClick(const standin::BoxRecord& box) { return Seconds(box.returnedAt - box.appearedAt); }

// The module's image as the loader maps it at its own base: the file's headers, then each
// section's raw data.
Bytes MappedImage(const fixture::PeFile& file) {
  PeBuilder layout;
  layout.SizeOfImage(file.SizeOfImage()).SizeOfHeaders(file.Sections().front().rawPointer).ClearSections();
  for (const fixture::FileSection& section : file.Sections())
    layout.AddSection({section.virtualAddress, section.virtualSize, section.rawPointer, section.rawSize});
  return layout.Map(file.Bytes());
}

// In the debugger the box after a sweep of one module appeared at once but took a click seconds
// later: its modal loop had first to carry out every position the sweep had posted to the bar
// meanwhile, each one a repaint. After a sweep of the debuggee's largest module the box finds no
// such backlog, and takes its click as soon as the box after a hook search of that module does.
// The module is served from a scripted copy of its image, which the stand-in reads many times
// faster than the debuggee's memory.
TEST_F(XorSweep, BoxAfterASweepOfTheLargestModuleTakesAClickAtOnce) {
  host_.StartDebuggee(TEST_DEBUGGEE);
  std::string largest;
  uint32_t largestSize = 0;
  for (const SnapshotModule& module : ModulesOf(host_.Debuggee().processId)) {
    const uint32_t size = fixture::PeFile(module.path).FirstSection().virtualSize;
    if (size > largestSize) {
      largestSize = size;
      largest = module.path;
    }
  }
  ASSERT_GT(largestSize, 100000u) << largest;
  const fixture::PeFile file(largest);
  host_.UseScriptedProcess({kPid, {{largest, static_cast<uint32_t>(file.ImageBase()), MappedImage(file)}}, {}});
  const std::string name = Lower(largest.substr(largest.find_last_of('\\') + 1));

  standin::ProgressState shown = {};
  AtTheDialog([&](ScriptedUser& user) {
    SearchHook(user, name);
    SweepOne(user, name);
    shown = user.Progress();
  });

  const std::vector<standin::BoxRecord> boxes = host_.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  const standin::BoxRecord& afterSearch = boxes[0];
  const standin::BoxRecord& afterSweep = boxes[1];
  ASSERT_EQ(afterSweep.text, kDoneText);
  // What the bar had still to carry out when the box came: the sweep's range, posted first, and the
  // end of the range, posted last; no position in between.
  const std::vector<ProgressMessage> messages = bar_->Messages();
  size_t waiting = 0;
  size_t positionsBetween = 0;
  for (const ProgressMessage& m : messages) {
    if (m.carriedOutAt < afterSweep.calledAt) continue;
    ++waiting;
    if (m.message == PBM_SETPOS && static_cast<int>(m.wParam) != shown.high) ++positionsBetween;
  }
  EXPECT_EQ(positionsBetween, 0u) << waiting << " of " << messages.size() << " progress messages waited for the box";
  size_t at = 0;
  ExpectSweepProgress(messages, at, static_cast<uint32_t>(shown.high)); // its range, its end last
  EXPECT_GT(shown.high, 0);
  EXPECT_EQ(shown.position, shown.high); // the bar still ends full
  // The box after the hook search takes its click at once: what it takes is this machine's speed
  // of the moment, on top of the half second a person would accept.
  ASSERT_NE(afterSearch.appearedAt, 0);
  ASSERT_NE(afterSweep.appearedAt, 0);
  std::printf("box after the hook search took its click %.3f s after it appeared, after the sweep %.3f s\n",
              TimeToTakeTheClick(afterSearch), TimeToTakeTheClick(afterSweep));
  EXPECT_LT(TimeToTakeTheClick(afterSweep), 0.5 + 2 * TimeToTakeTheClick(afterSearch));
}

} // namespace

// The host hands instructions over in runs; a fault inside one still leaves the lines of the
// instructions before it, from the dialog's thread and from a worker alike.
TEST_F(XorSweep, HostFaultMidSweepKeepsTheLinesBeforeIt) {
  const CodeModule fourXors{"fourxor.dll", {0x31, 0xC9, 0x31, 0xC9, 0x31, 0xC9, 0x31, 0xC9}, {}};
  UseModules({fourXors});
  AtTheDialog([&](ScriptedUser& user) {
    host_.FaultOnCall(standin::Service::Disasm, 3);
    SweepOne(user, fourXors.name);
    host_.FaultOnCall(standin::Service::Disasm, 3);
    SweepAllModules(user);
  });

  // The host sees its own access violations and the plug-in's re-raising of them.
  std::vector<standin::Fault> faults = host_.Faults();
  faults.erase(
      std::remove_if(faults.begin(), faults.end(), [](const standin::Fault& f) { return f.code != 0xC0000005u; }),
      faults.end());
  ASSERT_EQ(faults.size(), 2u);
  Lines sweep = ModuleLines(fourXors, {{0x1000, "XOR ECX,ECX"}, {0x1002, "XOR ECX,ECX"}});
  Lines expected = {Text("[%s] pid: %u, Base: %X", fourXors.name.c_str(), kPid, fourXors.base)};
  for (const standin::Fault& fault : faults) {
    expected.insert(expected.end(), sweep.begin(), sweep.end());
    expected.push_back(Text("-.- DoCompareInside Exception, code: %08x, addr: %08x", static_cast<unsigned>(fault.code),
                            fault.address));
  }
  EXPECT_EQ(Messages(), expected);
}
