/*
 * Runs CheckSlot and CheckImports over a made-up process and compares their verdicts, report lines
 * and counts. Loaded() describes the modules in that process, and an Importer holds the importing
 * file's bytes together with the addresses its slots contain in memory. A test spoils one of the
 * two, then hands both to Check(), which scripts the stop requests and destination names and
 * returns the lines written. Memory() copies the slot values at the moment it is called, so
 * changes to iats must come before it. Expected lines follow import order, and an unaltered
 * importer already gives two of them.
 */
#include "core/tables/import_check.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exact_image.h"
#include "table_check_fixture.h"
#include "tests/native/in_width.h"
#include "tests/native/scripted/scripted_host.h"
#include "tests/native/scripted/scripted_memory.h"
#include "tests/support/import_builder.h"
#include "tests/support/pe_builder.h"
#include "tests/support/recording_sink.h"

namespace {

using Lines = std::vector<std::string>;

// These bases stay below 4 GB so that one constant serves both widths. Literals elsewhere build on
// the same scheme: 0x61001100 is RVA 0x1100 in the module loaded at 0x61000000.
constexpr uint32_t kKernel32 = 0x7C800000;
constexpr uint32_t kKernelBase = 0x75000000;
constexpr uint32_t kNtdll = 0x7C900000;
constexpr uint32_t kHookDll = 0x10000000;
constexpr uint32_t kComctlV5 = 0x5D000000;
constexpr uint32_t kComctlV6 = 0x6E000000;

// The tests run in a debuggee of each width, on files of its layout. A 64-bit debuggee's modules
// and memory lie above 4 GB: every address of a test is raised by kHigh there, so that a value
// cut to 32 bits shows.
class ImportCheck : public InWidth {};
constexpr uint64_t kHigh = 0x7FF000000000ull;
// The low 32 bits of kHigh are zero, so raising an address keeps its low half: 0x7C801100 becomes
// 0x7FF07C801100. An RVA may therefore be added inside or outside the call with the same result.
uint64_t At(uint64_t address) { return TargetWidth() == CodeWidth::Bits64 ? address + kHigh : address; }
// Asked anew at each call, because the width changes between runs of the same test; a constant set
// at start-up would hold one width only.
uint32_t SlotSize() { return TargetWidth() == CodeWidth::Bits64 ? 8 : 4; }

std::vector<TestModule> Loaded() {
  return {
      {"KERNEL32.dll",
       At(kKernel32),
       {{"CreateFileA", 0x1100},
        {"CreateFileW", 0, "api-ms-win-core-file-l1-1-0.CreateFileW"},
        {"HeapAlloc", 0, "NTDLL.RtlAllocateHeap"},
        {"Loop", 0, "kernel32.Loop"}}},
      {"kernelbase.dll", At(kKernelBase), {{"CreateFileW", 0x1200}, {"GetTickCount", 0x1300}, {"", 0x1400}}},
      {"ntdll.dll", At(kNtdll), {{"RtlAllocateHeap", 0x1500}}},
      {"hookdll.dll", At(kHookDll), {{"MyCreateFile", 0x1230}}},
      {"comctl32.dll", At(kComctlV5), {{"InitCommonControls", 0x1100}}},
      {"comctl32.dll", At(kComctlV6), {{"InitCommonControls", 0x1180}}},
      {"renamed.dll", At(0x60000000), {{"Func", 0x1100}}},
      {"broken.dll", At(0x61000000), {{"Func", 0x1100}}, 1, false},
      {"dup.dll", At(0x62000000), {{"F", 0x1100}}, 1, false},
      {"dup.dll", At(0x63000000), {{"F", 0x1100}}},
      {"replaced.dll", At(0x64000000), {{"Func", 0x1100}}, 1, false, nullptr, true},
  };
}

// The copy has no length check, so the name has to fit into ExportQuery's buffer with its
// terminator.
ExportQuery Named(const char* name) {
  ExportQuery query;
  std::strcpy(query.name, name);
  return query;
}

// The name is left as ExportQuery sets it up; byOrdinal is what makes the lookup go by number.
ExportQuery ByOrdinal(uint32_t ordinal) {
  ExportQuery query;
  query.byOrdinal = true;
  query.ordinal = ordinal;
  return query;
}

struct SlotCase {
  const char* what;
  const char* module;
  ExportQuery query;
  // An absolute address, already passed through At. The table of cases is built inside the test
  // body for that reason, when the width under test is known.
  uint64_t value;
  SlotVerdict verdict;
  ResolveStatus reason = ResolveStatus::Found; // checked when NotChecked
};

// Many of the redirected rows hold an address that would be right for something else, so that
// lying inside the expected module is not enough. Ordinal 2 of kernelbase.dll is RVA 0x1300, and
// the row with 0x1200 holds CreateFileW's address instead. For comctl32.dll, the second base plus
// 0x1100 pairs one version's base with the other version's RVA, and neither copy exports that
// address.
TEST_P(ImportCheck, SlotsAreBoundWhereTheLoaderPutsThem) {
  TestModules modules(Loaded());
  const ModuleSet set = modules.Set();
  const SlotCase cases[] = {
      {"the export", "kernel32.dll", Named("CreateFileA"), At(kKernel32 + 0x1100), SlotVerdict::Bound},
      {"another module's code", "kernel32.dll", Named("CreateFileA"), At(kHookDll + 0x1230), SlotVerdict::Redirected},
      {"the middle of the function", "kernel32.dll", Named("CreateFileA"), At(kKernel32 + 0x1105),
       SlotVerdict::Redirected},
      {"through a forwarder", "kernel32.dll", Named("HeapAlloc"), At(kNtdll + 0x1500), SlotVerdict::Bound},
      {"the forwarder's own text", "kernel32.dll", Named("HeapAlloc"), At(kKernel32 + 0x2000 + 0x40),
       SlotVerdict::Redirected},
      {"by ordinal", "kernelbase.dll", ByOrdinal(2), At(kKernelBase + 0x1300), SlotVerdict::Bound},
      {"by ordinal, elsewhere", "kernelbase.dll", ByOrdinal(2), At(kKernelBase + 0x1200), SlotVerdict::Redirected},
      // An API set is not loaded: the same name in a loaded module is taken.
      {"forwarded to an API set", "kernel32.dll", Named("CreateFileW"), At(kKernelBase + 0x1200), SlotVerdict::Bound},
      {"forwarded to an API set, another export", "kernel32.dll", Named("CreateFileW"), At(kKernelBase + 0x1300),
       SlotVerdict::Redirected},
      {"imported from an API set", "api-ms-win-core-file-l1-1-0.dll", Named("CreateFileW"), At(kKernelBase + 0x1200),
       SlotVerdict::Bound},
      {"imported from an API set, a byte further", "api-ms-win-core-file-l1-1-0.dll", Named("CreateFileW"),
       At(kKernelBase + 0x1201), SlotVerdict::Redirected},
      {"imported from an API set, outside every module", "api-ms-win-core-file-l1-1-0.dll", Named("CreateFileW"),
       At(0x00A30000), SlotVerdict::Redirected},
      {"imported from an API set, a same-named export elsewhere", "api-ms-win-core-file-l1-1-0.dll",
       Named("MyCreateFile"), At(kHookDll + 0x1230), SlotVerdict::Bound},
      {"by ordinal from a module not loaded", "api-ms-win-x.dll", ByOrdinal(3), At(kKernelBase + 0x1400),
       SlotVerdict::Bound},
      {"a module loaded under another name", "original.dll", Named("Func"), At(0x60001100), SlotVerdict::Bound},
      {"side by side, one version", "comctl32.dll", Named("InitCommonControls"), At(kComctlV5 + 0x1100),
       SlotVerdict::Bound},
      {"side by side, the other", "comctl32.dll", Named("InitCommonControls"), At(kComctlV6 + 0x1180),
       SlotVerdict::Bound},
      {"side by side, neither", "comctl32.dll", Named("InitCommonControls"), At(kComctlV6 + 0x1100),
       SlotVerdict::Redirected},
      {"a found export outweighs an unreadable table", "dup.dll", Named("F"), At(0x62001100), SlotVerdict::Redirected},
      {"forwarder loop", "kernel32.dll", Named("Loop"), At(kKernel32 + 0x1100), SlotVerdict::NotChecked,
       ResolveStatus::ForwarderLoop},
      {"no such export", "kernel32.dll", Named("Nope"), At(kKernel32 + 0x1100), SlotVerdict::NotChecked,
       ResolveStatus::ExportMissing},
      {"no export table", "broken.dll", Named("Func"), At(0x61001100), SlotVerdict::NotChecked,
       ResolveStatus::ExportsUnreadable},
      {"its file not the loaded image", "replaced.dll", Named("Func"), At(0x64001100), SlotVerdict::NotChecked,
       ResolveStatus::NotTheImage},
      // Renamed in the module list, its file unread: nothing says where the slot should lead.
      {"a module loaded under another name, its table unread", "original.dll", Named("Func"), At(0x61001100),
       SlotVerdict::NotChecked, ResolveStatus::DestinationExportsUnreadable},
      {"forwarded to an API set, into a module whose table is unread", "kernel32.dll", Named("CreateFileW"),
       At(0x61001100), SlotVerdict::NotChecked, ResolveStatus::DestinationExportsUnreadable},
  };
  for (const SlotCase& c : cases) {
    const SlotCheck check = CheckSlot(set, c.module, c.query, c.value);
    // EXPECT lets the loop go on after a mismatch, and the row's text in the message tells which
    // case failed.
    EXPECT_EQ(check.verdict, c.verdict) << c.what;
    if (c.verdict == SlotVerdict::NotChecked) EXPECT_EQ(check.reason, c.reason) << c.what;
  }
}

// The importing module at 0x00400000: code at RVA 0x1000, the import directory opening .idata
// at RVA 0x2000 (file offset 0x600).
constexpr uint32_t kBase = 0x00400000;
// Inside the section an RVA and its file offset differ by a fixed amount: RVA 0x2000 + x lies at
// offset 0x600 + x, so RVA 0x2020 is offset 0x620.
constexpr uint32_t kIdataRva = 0x2000;
constexpr uint32_t kIdataOffset = 0x600;

// The order matters twice. The position of a module is the number quoted in lines such as "import
// 2 (broken.dll)", and modules and slots must match the rows and columns of Importer::iats. Loop
// and broken.dll cannot be checked, which gives every importer built from this list two lines
// before a test changes anything.
ImportBuilder Imports() {
  ImportBuilder imports(TargetWidth());
  imports.Module("kernel32.dll").Name("CreateFileA", 0).Name("HeapAlloc", 2).Name("Loop", 3);
  imports.Module("kernelbase.dll").Ordinal(2).Name("CreateFileW");
  imports.Module("broken.dll").Name("Func");
  imports.Module("api-ms-win-core-file-l1-1-0.dll").Name("CreateFileW");
  return imports;
}

// A slot's value as memory holds it, at the end of bytes.
void PutSlot(std::vector<uint8_t>& bytes, uint64_t value) {
  // Lowest byte first, as x86 stores it: 0x7C801100 becomes 00 11 80 7C. With 4-byte slots the
  // upper half of the value is not written.
  for (uint32_t b = 0; b < SlotSize(); ++b) bytes.push_back(static_cast<uint8_t>(value >> (8 * b)));
}

// The raw data of .idata: room for as many slots in either layout.
uint32_t IdataSize() { return 0x100 * SlotSize(); }

// An importer built, and its IATs in memory as the loader would fill them.
struct Importer {
  // The file as it lies on disk. Tests patch it to spoil the import directory; the slot values
  // come from iats instead.
  std::vector<uint8_t> image;
  // The RVAs at which Write placed each module's tables, needed to find a slot in memory or an
  // entry to patch.
  ImportLayout layout;
  // iats[m][i] is the absolute address in slot i of import m. There must not be more rows than
  // imports, since Memory() looks up an RVA in layout for each row.
  std::vector<std::vector<uint64_t>> iats;

  // The default argument is evaluated at each construction, so it follows the width of the running
  // test. A caller that passes its own imports has to replace iats as well, because the values set
  // here fit Imports() only.
  explicit Importer(const ImportBuilder& imports = Imports()) {
    // The directory's size 0x64 is 100 bytes: four descriptors of 20 bytes and the zeroed one that
    // closes the list.
    image = PeBuilder(TargetWidth())
                .AddSection({kIdataRva, 0x1000, kIdataOffset, IdataSize(), kDataSection, ".idata"})
                .Directory(kImportDirectory, kIdataRva, 0x64)
                .Build();
    layout = imports.Write(image, kIdataRva, kIdataOffset);
    // Write comes after Build because it fills in the section's contents. The resize then brings
    // the file to the end of the raw data the section header promises: 0xA00 bytes with 4-byte
    // slots, 0xE00 with 8-byte ones.
    image.resize(kIdataOffset + IdataSize());
    // HeapAlloc's slot holds the ntdll.dll address its forwarder leads to, and ordinal 2 holds
    // GetTickCount's. Loop's slot can be 0, since a forwarder loop has no right address to compare
    // with.
    iats = {{At(kKernel32 + 0x1100), At(kNtdll + 0x1500), 0},
            {At(kKernelBase + 0x1300), At(kKernelBase + 0x1200)},
            {At(0x61001100)},
            {At(kKernelBase + 0x1200)}};
  }
  // The module's base plus the IAT's RVA plus i slots: slot 2 lies 8 bytes after slot 0 in a
  // 32-bit importer and 16 bytes after it in a 64-bit one.
  uint64_t Slot(size_t module, uint32_t i) const { return At(kBase) + layout.iatRvas[module] + SlotSize() * i; }

  // Each IAT in memory, with its closing 0.
  ScriptedMemory Memory() const {
    ScriptedMemory memory;
    for (size_t m = 0; m < iats.size(); ++m) {
      std::vector<uint8_t> bytes;
      for (uint64_t value : iats[m]) PutSlot(bytes, value);
      bytes.resize(bytes.size() + SlotSize(), 0);
      // Each IAT becomes a region of its own, kept under the address of its slot 0. Erasing that
      // key makes one import's table unreadable and leaves the others alone.
      memory.Map(Slot(m, 0), bytes);
    }
    return memory;
  }
};

// Where the import directory's entry lies in the file.
uint32_t ImportDirectoryOffset() { return 0x80 + 24 + PeBuilder(TargetWidth()).DirectoriesOffset() + 8; }

// The lines the check writes; host scripts the stop requests, namer the destinations.
Lines Check(const Importer& importer, ScriptedHost& host, RecordingSink& sink, ScriptedMemory memory,
            ScriptedNamer namer = ScriptedNamer(), bool* finished = nullptr, TableCounts* counts = nullptr) {
  // Wraps the bytes as they are now, so a test patches importer.image before it calls Check.
  const ExactImage file(importer.image);
  TestModules modules(Loaded());
  TableCounts own;
  // The caller's counts are optional, but CheckImports is handed a real TableCounts either way.
  const bool done = CheckImports(file.Image(), file.pe, "app.exe", At(kBase), modules.Set(), memory, namer, host, sink,
                                 counts ? counts : &own);
  if (finished != nullptr) *finished = done;
  return sink.lines;
}

TEST_P(ImportCheck, ARedirectedSlotGetsOneLineAndWhatCannotBeCheckedIsSaid) {
  Importer importer;
  // Only this slot is changed. The address is that of a genuine export of hookdll.dll, which does
  // not make it right for CreateFileA.
  importer.iats[0][0] = At(kHookDll + 0x1230);
  ScriptedHost host;
  RecordingSink sink;
  ScriptedNamer namer;
  // The namer answers by destination address; an address without an entry here shows up in a line
  // as "elsewhere".
  namer.destinations[At(kHookDll + 0x1230)] = "hookdll.dll!MyCreateFile";
  bool finished = false;
  TableCounts counts;
  const Lines lines = Check(importer, host, sink, importer.Memory(), namer, &finished, &counts);
  EXPECT_TRUE(finished);
  // Both slots' lines are shown at their addresses; only the redirected one is counted.
  EXPECT_EQ(sink.shownAt, (std::vector<uint64_t>{importer.Slot(0, 0), importer.Slot(0, 2)}));
  EXPECT_EQ(counts.found, 1u);
  // The destination lies in hookdll.dll, a loaded module, and outside stays 0. Slots that hold
  // 0x00A30000, an address in no module, are counted there too, as the test of a table rewritten
  // as a whole shows.
  EXPECT_EQ(counts.outside, 0u);
  EXPECT_EQ(lines, (Lines{
                       "Iat - [" + AddressHex(importer.Slot(0, 0)) + "] kernel32.dll!CreateFileA -> [" +
                           AddressHex(At(kHookDll + 0x1230)) + "] hookdll.dll!MyCreateFile",
                       "Iat - [" + AddressHex(importer.Slot(0, 2)) + "] kernel32.dll!Loop: forwarder loop, not checked",
                       "Iat - import 2 (broken.dll): export table unreadable",
                   }));
}

TEST_P(ImportCheck, OrdinalAndApiSetSlotsAreNamedInTheirLines) {
  Importer importer;
  importer.iats[1][0] = At(0x00A30000);
  // A real export of the right module but the wrong function: CreateFileW is at RVA 0x1200,
  // GetTickCount at 0x1300.
  importer.iats[3][0] = At(kKernelBase + 0x1300);
  ScriptedHost host;
  RecordingSink sink;
  ScriptedNamer namer;
  namer.destinations[At(0x00A30000)] = "outside every module (private, RWX)";
  namer.destinations[At(kKernelBase + 0x1300)] = "kernelbase.dll!GetTickCount";
  const Lines lines = Check(importer, host, sink, importer.Memory(), namer);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "Iat - [" + AddressHex(importer.Slot(1, 0)) + "] kernelbase.dll!#2 -> [" +
                          AddressHex(At(0x00A30000)) + "] outside every module (private, RWX)");
  EXPECT_EQ(lines[3], "Iat - [" + AddressHex(importer.Slot(3, 0)) +
                          "] api-ms-win-core-file-l1-1-0.dll!CreateFileW -> [" + AddressHex(At(kKernelBase + 0x1300)) +
                          "] kernelbase.dll!GetTickCount");
}

TEST_P(ImportCheck, AnIatUnreadableInMemoryIsOneLine) {
  const Importer importer;
  ScriptedMemory memory = importer.Memory();
  memory.regions.erase(importer.Slot(1, 0));
  ScriptedHost host;
  RecordingSink sink;
  const Lines lines = Check(importer, host, sink, memory);
  // One line for import 1 although it has two slots, and broken.dll's line after it shows that the
  // check goes on to the next import.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Iat - import 1 (kernelbase.dll): import address table unreadable in memory");
}

TEST_P(ImportCheck, MalformedImportDirectoriesAreSaidOnceAndTheRestIsChecked) {
  Importer importer;
  // Module 1's name lies outside the file; module 3's first hint/name entry too.
  Put32(importer.image, importer.layout.Offset(kIdataRva + 20 + 12), 0x3800);
  // Writing 4 bytes is enough for an 8-byte entry too, since the upper half of an entry that names
  // a function is already zero.
  Put32(importer.image, importer.layout.Offset(importer.layout.lookupRvas[3]), 0x3800);
  // An address outside every module, yet the expected line gives no destination: without the
  // function's name there is nothing to compare the slot with.
  importer.iats[3][0] = At(0x00A30000);
  ScriptedHost host;
  RecordingSink sink;
  const Lines lines = Check(importer, host, sink, importer.Memory());
  EXPECT_EQ(lines, (Lines{
                       "Iat - [" + AddressHex(importer.Slot(0, 2)) + "] kernel32.dll!Loop: forwarder loop, not checked",
                       "Iat - import 1: imported module's name outside the file",
                       "Iat - import 2 (broken.dll): export table unreadable",
                       "Iat - [" + AddressHex(importer.Slot(3, 0)) +
                           "] api-ms-win-core-file-l1-1-0.dll: import name outside the file, not checked",
                   }));

  // A directory in no section is one line.
  Importer outside;
  // The first 4 bytes of a directory entry are its RVA, and the size after them stays. The section
  // covers RVAs 0x2000 to 0x2FFF, so 0x3800 falls behind it.
  Put32(outside.image, ImportDirectoryOffset(), 0x3800);
  ScriptedHost host2;
  RecordingSink sink2;
  EXPECT_EQ(Check(outside, host2, sink2, outside.Memory()),
            Lines{"Iat - import 0: import descriptor outside the file"});
}

TEST_P(ImportCheck, AStopRequestEndsTheCheckQuietly) {
  Importer importer;
  // A redirected slot gives the check something to report, so empty output means that it stopped
  // before reporting.
  importer.iats[0][0] = At(kHookDll + 0x1230);
  ScriptedHost host;
  RecordingSink sink;
  host.stopAfterChecks = 1; // module 0's first read of slots sees it
  // Starts as true, so that the false expected below can only have been written by the check.
  bool finished = true;
  EXPECT_TRUE(Check(importer, host, sink, importer.Memory(), ScriptedNamer(), &finished).empty());
  EXPECT_FALSE(finished);
}

TEST_P(ImportCheck, NoImportDirectoryChecksNothing) {
  Importer importer;
  // Only the RVA is cleared while the size stays 0x64: an RVA of 0 is enough to mean that there is
  // no import directory.
  Put32(importer.image, ImportDirectoryOffset(), 0);
  ScriptedHost host;
  RecordingSink sink;
  bool finished = false;
  // Nothing is mapped in this memory, so an attempt to read slots could not succeed. Finding
  // nothing to check still counts as finished.
  EXPECT_TRUE(Check(importer, host, sink, ScriptedMemory(), ScriptedNamer(), &finished).empty());
  EXPECT_TRUE(finished);
}

// A table rewritten as a whole: the module's first kMaxIatLines slots that lead elsewhere or
// cannot be checked get their lines, one line counts each kind of the rest, and no destination of
// those is named.
TEST_P(ImportCheck, ModuleGetsSoManyLinesAndOneForEachKindOfTheRest) {
  ImportBuilder imports(TargetWidth());
  imports.Module("kernelbase.dll");
  // The lookup table and the IAT each need kMaxIatLines + 9 entries and a terminator, and both
  // have to fit into the 0x100 slots of IdataSize() along with the descriptor and names. If
  // kMaxIatLines grows much, the importer's section must grow with it.
  for (uint32_t i = 0; i < kMaxIatLines + 6; ++i) imports.Ordinal(2);
  imports.Name("Nope").Name("Nope").Name("Nope"); // no such export: not checked
  Importer importer(imports);
  // One row for the one import: kMaxIatLines + 6 slots that lead elsewhere, then 3 whose export
  // does not exist. The value is the same in all of them, so the kind depends on the import alone.
  importer.iats = {std::vector<uint64_t>(kMaxIatLines + 9, At(0x00A30000))};
  ScriptedHost host;
  RecordingSink sink;
  TableCounts counts;
  bool finished = false;
  const Lines lines = Check(importer, host, sink, importer.Memory(), ScriptedNamer(), &finished, &counts);
  EXPECT_TRUE(finished);
  // The limit's worth of slot lines plus one summary for each kind, 6 leading elsewhere and 3 not
  // checked.
  ASSERT_EQ(lines.size(), kMaxIatLines + 2);
  const std::string outside = "] kernelbase.dll!#2 -> [" + AddressHex(At(0x00A30000)) + "] elsewhere";
  EXPECT_EQ(lines.front(), "Iat - [" + AddressHex(importer.Slot(0, 0)) + outside);
  EXPECT_EQ(lines[kMaxIatLines - 1], "Iat - [" + AddressHex(importer.Slot(0, kMaxIatLines - 1)) + outside);
  EXPECT_EQ(lines[kMaxIatLines], "Iat - app.exe: 6 more slots lead elsewhere");
  EXPECT_EQ(lines[kMaxIatLines + 1], "Iat - app.exe: 3 more slots not checked");
  EXPECT_EQ(sink.shownAt.size(), kMaxIatLines); // the slots' lines only
  // A redirected slot counts as found only if it got its own line; the 6 beyond the limit are in
  // unlisted instead.
  EXPECT_EQ(counts.found, kMaxIatLines);
  EXPECT_EQ(counts.outside, kMaxIatLines);
  EXPECT_EQ(counts.unlisted, 6u);
  EXPECT_EQ(counts.notChecked, 3u);
}

// What could not be checked is counted, whatever it was: a slot, an imported module.
TEST_P(ImportCheck, WhatCannotBeCheckedIsCounted) {
  Importer importer;
  ScriptedHost host;
  RecordingSink sink;
  TableCounts counts;
  Check(importer, host, sink, importer.Memory(), ScriptedNamer(), nullptr, &counts);
  EXPECT_EQ(sink.lines,
            (Lines{"Iat - [" + AddressHex(importer.Slot(0, 2)) + "] kernel32.dll!Loop: forwarder loop, not checked",
                   "Iat - import 2 (broken.dll): export table unreadable"}));
  // One for the Loop slot and one for broken.dll, which counts once as an import, not once per
  // slot.
  EXPECT_EQ(counts.notChecked, 2u);
  EXPECT_EQ(counts.found, 0u);
}

TEST_P(ImportCheck, SlotsAreCountedAcrossTheModule) {
  // 65536 slots in module 0 spend the count; module 1 is said to be too many, once.
  ImportBuilder imports(TargetWidth());
  imports.Module("kernelbase.dll");
  for (uint32_t i = 0; i < kMaxImportSlots; ++i) imports.Ordinal(2);
  imports.Module("kernelbase.dll").Ordinal(2);
  imports.Module("kernelbase.dll").Ordinal(2);
  // Room for 0x40000 entries. The two tables of module 0 take 65537 entries each with their
  // terminators, about half of that, and the rest holds the small imports and names.
  const uint32_t idata = 0x40000 * SlotSize(); // the lookup table and the IAT
  std::vector<uint8_t> image = PeBuilder(TargetWidth())
                                   .SizeOfImage(2 * idata)
                                   .AddSection({kIdataRva, idata, kIdataOffset, idata, kDataSection})
                                   .Directory(kImportDirectory, kIdataRva, 0x3C)
                                   .Build();
  const ImportLayout layout = imports.Write(image, kIdataRva, kIdataOffset);
  image.resize(kIdataOffset + idata);
  ScriptedMemory memory;
  std::vector<uint8_t> iat;
  for (uint32_t i = 0; i < kMaxImportSlots; ++i) PutSlot(iat, At(kKernelBase + 0x1300));
  // Only module 0's table is mapped. A read of module 1's or 2's slots would find no memory.
  memory.Map(At(kBase) + layout.iatRvas[0], iat);
  const ExactImage file(image);
  TestModules modules(Loaded());
  ScriptedHost host;
  RecordingSink sink;
  ScriptedNamer namer;
  TableCounts counts;
  EXPECT_TRUE(
      CheckImports(file.Image(), file.pe, "app.exe", At(kBase), modules.Set(), memory, namer, host, sink, &counts));
  // Module 0 uses exactly the 65536 slots allowed and gets no line. Module 1 is the first with
  // nothing left, and module 2 is not mentioned because the check ends there.
  EXPECT_EQ(sink.lines, Lines{"Iat - import 1 (kernelbase.dll): more than 65536 imported functions"});
}

INSTANTIATE_FOR_BOTH_WIDTHS(ImportCheck);

// A PE32+ slot is 8 bytes: one whose low half is where the loader put the function, its high half
// another, leads elsewhere, and its line gives every digit of where.
class ImportCheckPe32Plus : public ::testing::Test {
protected:
  // Forces the 64-bit layout for these tests only; the helpers above ask TargetWidth() and follow
  // it.
  void SetUp() override { UseTargetWidth(CodeWidth::Bits64); }
  void TearDown() override { UseTargetWidth(saved_); }

private:
  // Initialised when the fixture is constructed, before SetUp changes the width, so TearDown puts
  // back the width that was set before the test.
  const CodeWidth saved_ = TargetWidth();
};

TEST_F(ImportCheckPe32Plus, ASlotRightInItsLowHalfAloneLeadsElsewhere) {
  TestModules modules(Loaded());
  const struct {
    const char* what;
    // Written out in full instead of through At: 0x7FF07C801100 is the sum of kHigh, kKernel32 and
    // RVA 0x1100. The third row differs from it in bit 32 alone, the fourth in bit 63 alone, and a
    // comparison of low halves would pass all four.
    uint64_t value;
    SlotVerdict verdict;
  } cases[] = {
      {"as the loader put it", 0x7FF07C801100ull, SlotVerdict::Bound},
      {"its high half cleared", 0x7C801100ull, SlotVerdict::Redirected},
      {"its high half another module's", 0x7FF17C801100ull, SlotVerdict::Redirected},
      {"only bit 63 set", 0x80007FF07C801100ull, SlotVerdict::Redirected},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckSlot(modules.Set(), "kernel32.dll", Named("CreateFileA"), c.value).verdict, c.verdict) << c.what;

  Importer importer;
  // Left without At on purpose, so the slot holds the right low half with a zero high half.
  importer.iats[0][0] = 0x7C801100ull;
  ScriptedHost host;
  RecordingSink sink;
  const Lines lines = Check(importer, host, sink, importer.Memory());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Iat - [" + AddressHex(importer.Slot(0, 0)) +
                          "] kernel32.dll!CreateFileA -> [0x000000007C801100] elsewhere");
  EXPECT_EQ(importer.Slot(0, 1) - importer.Slot(0, 0), 8u);
}

} // namespace
