// Each kind of finding written once, as the plug-in writes it: its lines, whether they go to the
// debugger's log window and at which address, and its record, all from the one value.
#include "core/report/finding_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/scan_mode.h"
#include "core/base/walk_host.h"
#include "core/hooks/hook_text.h"
#include "core/pe/code_sections.h"
#include "core/pe/module_identity.h"
#include "core/report/lost_writes.h"
#include "core/restore/restore_plan.h"
#include "tests/support/json_lines.h"
#include "tests/support/recording_sink.h"

namespace {

using Lines = std::vector<std::string>;
using Values = std::vector<std::pair<const char*, const char*>>;

// Marks a case whose lines stay out of the log window. Zero cannot serve for this, because some
// lines, such as a restore's totals, are shown at address 0.
constexpr uint32_t kNotShown = 0xFFFFFFFF;

// One finding with all that must come of it. An empty list of lines is itself an expectation:
// nothing may be written, though a record may still follow, as for the whole xor sweep.
struct Case {
  const char* what;
  Finding finding;
  Lines lines;
  uint32_t shownAt; // kNotShown: only in the log
  const char* kind; // the record's; "" for none
  Values values;    // some of the record's fields
};

// Builds a terminated text in both fields; snprintf cuts whatever is too long. The "%s" format
// keeps a percent sign in a text from being read as a conversion.
InstructionText Instruction(const char* result, const char* comment) {
  InstructionText text = {};
  std::snprintf(text.result, sizeof text.result, "%s", result);
  std::snprintf(text.comment, sizeof text.comment, "%s", comment);
  return text;
}

// Runs in two passes over one table. The first writes every finding to one sink, checks lines and
// shown addresses, and joins the records; the second parses the joined text and matches it to the
// cases in the same order. This also checks that the records can be read back when they follow one
// another as in a file.
TEST(FindingText, EachKindsLinesAndRecordComeFromTheOneValue) {
  // A search that gave up gets two lines, the notice and then the count reached, while its record
  // carries both facts as "stopped" and "differences".
  CompareOutcome stopped = OutcomeOf(CompareStatus::Compared);
  stopped.mode = ScanMode::Hook;
  stopped.differences = 51;
  stopped.stopped = true;
  // A full sweep without differences writes no line, yet leaves a record with "clean" true, so a
  // silent module can still be told from one that was not compared.
  CompareOutcome swept = OutcomeOf(CompareStatus::Compared);
  swept.mode = ScanMode::Xor;
  CompareOutcome unknown = OutcomeOf(CompareStatus::UnknownModule);
  unknown.mode = ScanMode::Hook;
  CompareOutcome headersOnly = OutcomeOf(CompareStatus::NoCodeInFile);
  headersOnly.mode = ScanMode::Hook;
  // The flags are joined with commas in the record as "imports,exports". Zero differences are not
  // enough for "clean": with no code compared and two tables left out, it must read false.
  headersOnly.notChecked = kImportsNotChecked | kExportsNotChecked;
  // The comparison itself completed with 0 differences, so this case shows that a part left
  // unchecked is enough to make "clean" false.
  CompareOutcome partsUnchecked = OutcomeOf(CompareStatus::Compared);
  partsUnchecked.mode = ScanMode::Hook;
  partsUnchecked.notChecked = kExportsNotChecked;
  // The one case with neither line nor record; both passes have to allow for it.
  const CompareOutcome notRun = OutcomeOf(CompareStatus::NotRun);

  // The findings built on this text store its address, so it has to outlive every write in the
  // test.
  const InstructionText jump = Instruction("JMP 004015B0", "hooked");
  // In order: address, file offset, byte in memory, byte in the file. The line therefore reads E9
  // for memory at 0x63081005 and 15 for the file at 0x405.
  const DiffFinding diff{0x63081005, 0x405, 0xE9, 0x15, &jump};
  HookFinding hook;
  hook.address = 0x63081350;
  hook.function = "zlib1.dll!crc32";
  hook.changed = 5;
  hook.kind = "JMP";
  hook.hasDestination = true;
  hook.destination = 0x004015B0;
  hook.owner = "test_debuggee.exe+0x15B0";
  const ZeroFinding zero{0x63081101, 6};
  // The third number counts patches left unlisted. When it is not zero a second line is added and
  // the record gains "unlisted"; the finding above omits it and must show neither.
  const ZeroFinding scattered{0x63081101, 90, 7};
  CodeSection section;
  section.kind = CodeSectionKind::Compared;
  std::snprintf(section.name, sizeof section.name, ".itext");
  section.address = 0x63090000;
  section.plan.fileLength = 4096;

  TableFinding slot;
  // Selects the form with an address. Without an entry the line carries a reason instead, has no
  // address to jump to, and is not shown in the log window.
  slot.hasEntry = true;
  slot.address = 0x63096010;
  slot.function = "kernel32.dll!CreateFileA";
  slot.hasDestination = true;
  slot.destination = 0x10001230;
  slot.owner = "hookdll.dll!MyCreateFile";
  slot.hasExpected = true;
  slot.expected = 0x7C801A28;
  TableFinding importModule;
  importModule.function = "broken.dll";
  importModule.reason = "export table unreadable";
  // With an import number and no entry, the line names the module by its position, "import 2
  // (broken.dll)".
  importModule.import = 2;
  TableFinding slots;
  // Makes the reason speak for the table as a whole: the line drops the import number, and the
  // record leaves "function" out although the field is set here.
  slots.wholeTable = true;
  slots.function = "manyslots.dll";
  slots.reason = "65472 more slots lead elsewhere";
  // The copy keeps the slot's flags and expected value, so only what differs for an export is set.
  // Import or export is not stored in this type by the test; Finding::Iat and Finding::Eat choose
  // the line's prefix and the record's kind.
  TableFinding entry = slot;
  entry.address = 0x630A1234;
  entry.function = "zlib1.dll!adler32";
  entry.destination = 0x00A30000;
  entry.owner = "outside every module (private, RWX)";
  entry.outside = true;
  // No entry and no import number, so the line is just the module's name and the reason, without
  // an address.
  TableFinding table;
  table.function = "zlib1.dll";
  table.reason = "12 more entries differ";
  // The last two numbers are the value in memory and then the one in the file, as for a
  // difference: 0x1080 is what the process holds, 0x1010 what the file says.
  const HeaderFinding entryPoint{HeaderChange::EntryPoint, 0x630800A8, "zlib1.dll", "", 0x1080, 0x1010};
  // A section name is raw bytes from the header. The two unprintable ones, 0x01 and 0x90, must
  // each come out as a question mark, giving "?te?t", so that they cannot disturb the line.
  const HeaderFinding flags{HeaderChange::SectionFlags, 0x630801A4, "zlib1.dll", "\x01te\x90t", 0xE0000020, 0x60000020};
  const HeaderFinding erased{HeaderChange::Erased, 0x63080000, "zlib1.dll", "", 0, 0};
  // Here the last number is a count, not a file value: 3 more sections. There is no single place
  // to point at, so the address is 0 and the line is not shown in the log window.
  const HeaderFinding moreFlags{HeaderChange::MoreSectionFlags, 0, "zlib1.dll", "", 0, 3};
  // Each flag appears twice under different spellings: in words in the line, "time stamp, entry
  // point, section table", and as "time_stamp,entry_point,section_table" in the record.
  const uint32_t otherFields = kFieldTimeStamp | kFieldEntryPoint | kFieldSectionTable;
  const HeaderFinding otherFile{HeaderChange::FileNotImage, 0x63080000, "zlib1.dll", "", 0, 0, otherFields};
  // The reason is placed in the module's line before ", skip" and repeated in the record. Unlike
  // the other module outcomes in the table, this one is shown in the log window, at the module's
  // base.
  CompareOutcome skipped = OutcomeOf(CompareStatus::Untrusted, "the file is not the loaded image: another build");
  skipped.mode = ScanMode::Hook;
  // The comment is empty, but the three spaces that separate it from the instruction are still
  // written, so the expected line ends in them.
  const InstructionText xorText = Instruction("XOR BYTE PTR DS:[EAX],5", "");
  const XorFinding xorLine{0x63081240, &xorText};

  auto plan = std::make_unique<RestorePlan>();
  PlanValueWrite(*plan, RestoreTarget::ImportSlot, 0x63080000, 0x63096010, 0x10001230, 0x7C801A28);
  // Points into the plan rather than holding the bytes, so it is made after the write is planned
  // and the plan must outlive it. The 4 is the number of bytes written; as it covers the whole
  // slot, the record says "ok" true.
  const RestoredFinding restored{plan.get(), &plan->writes[0], 4, "c:\\app\\zlib1.dll"};
  // The line uses the singular for one place and one module. It belongs to no address but is still
  // shown, at 0, which differs from kNotShown.
  const RestoreTotals totals{1, 4, 1, 0, 0};
  // The base of three summaries, each copy adding one number. Memory regions and skipped modules
  // are left out of line and record while zero, so this one must show neither and the last must
  // show both.
  const HookSearchCounts counts{42, 1, 3, 1};
  HookSearchCounts withMemory = counts;
  withMemory.memory = 2;
  HookSearchCounts withSkipped = withMemory;
  withSkipped.skipped = 1;
  MemoryFinding image;
  image.hasPlace = true;
  image.address = 0x00A30000;
  image.size = 0x6000;
  image.type = 0x20000;
  // The expected texts give the readings of these numbers: 0x40 is RWX and the type 0x20000 is
  // private. The size 0x6000 is written in hex in the line but as 24576 in the record.
  image.protect = 0x40;
  image.allocationProtect = 0x40;
  image.executable = true;
  image.content = MemoryContent::PeImage;
  image.imageBase = 0x00A30000;
  image.name = "handmap.dll";
  image.hasEntry = true;
  image.entryPoint = 0x00A31280;
  image.sections = 9;
  image.hooks = 2;
  // Keeps the image's name, base and entry point on purpose. The content decides what is written,
  // so for plain code these must not appear, and "name" is expected to be missing from the record.
  MemoryFinding code = image;
  code.content = MemoryContent::Code;
  code.instruction = &jump;
  code.hooks = 0;
  // Also copied with the image fields still set. For a mapped image the path takes the place of
  // the name, and neither the line nor the record gives the base, entry point or sections. The two
  // protections differ, so a mix-up would show: 0x20 reads RX and 0x80 reads RWXC.
  MemoryFinding mapped = image;
  mapped.type = 0x1000000;
  mapped.protect = 0x20;
  mapped.allocationProtect = 0x80;
  mapped.content = MemoryContent::MappedImage;
  mapped.path = "c:\\app\\unlinked.dll";
  // Without a place only the reason is written: no address in the record, and nothing shown in the
  // log window.
  MemoryFinding moreMemory;
  moreMemory.reason = "12 more regions outside every module";

  // A table laid out by hand, one case a row.
  // clang-format off
  const Case cases[] = {
      {"a hook search cut short", stopped, {"too many diff !! compare stop.", "Complete: 51 byte diff"}, kNotShown,
       "module", {{"scan", "hook"}, {"differences", "51"}, {"stopped", "true"}}},
      {"a whole sweep", swept, {}, kNotShown, "module", {{"scan", "xor"}, {"clean", "true"}}},
      {"a module the debugger does not know", unknown,
       {"[pid: 260] [0x63080000] module unknown to the debugger, skip"}, kNotShown, "module",
       {{"status", "unknown_module"}, {"module", "c:\\app\\zlib1.dll"}}},
      {"no comparison", notRun, {}, kNotShown, "", {}},
      {"a file of headers only", headersOnly,
       {"[pid: 260] [0x63080000] c:\\app\\zlib1.dll, the file holds no code byte to compare"}, kNotShown, "module",
       {{"status", "no_code_in_file"}, {"clean", "false"}, {"differences", "0"}, {"not_checked", "imports,exports"}}},
      {"a search with its exports not checked", partsUnchecked, {"Complete: 0 byte diff"}, kNotShown, "module",
       {{"status", "compared"}, {"clean", "false"}, {"not_checked", "exports"}}},
      {"a difference", diff, {"Diff - [0x63081005] Mem: E9 : [0x405] File: 15 - JMP 004015B0   hooked"}, kNotShown,
       "diff", {{"address", "0x63081005"}, {"file_offset", "0x00000405"}, {"memory", "E9"}, {"file", "15"},
                {"instruction", "JMP 004015B0"}, {"comment", "hooked"}}},
      {"a hook", hook,
       {"Hook - [0x63081350] zlib1.dll!crc32 (5 bytes) JMP -> [0x004015B0] test_debuggee.exe+0x15B0"}, 0x63081350,
       "hook", {{"address", "0x63081350"}, {"function", "zlib1.dll!crc32"}, {"changed", "5"}, {"kind", "JMP"},
                {"destination", "0x004015B0"}, {"owner", "test_debuggee.exe+0x15B0"}, {"outside", "false"}}},
      {"zero places", zero, {"Zero - [0x63081101] 6 changed bytes where one side is 0, first here"}, 0x63081101,
       "zero", {{"address", "0x63081101"}, {"count", "6"}, {"unlisted", "<missing>"}}},
      {"zero places, patches of them not listed", scattered,
       {"Zero - [0x63081101] 90 changed bytes where one side is 0, first here",
        "Zero - 7 more patches where one side is 0, not listed"},
       0x63081101, "zero", {{"count", "90"}, {"unlisted", "7"}}},
      {"an entry point edited", entryPoint,
       {"Header - [0x630800A8] zlib1.dll: entry point 0x00001080 in memory, 0x00001010 in the file"}, 0x630800A8,
       "header", {{"change", "entry_point"}, {"address", "0x630800A8"}, {"memory", "0x00001080"}, {"file", "0x00001010"}}},
      {"a section's flags edited", flags,
       {"Header - [0x630801A4] zlib1.dll: section ?te?t flags 0xE0000020 in memory, 0x60000020 in the file"},
       0x630801A4, "header", {{"change", "section_flags"}, {"memory", "0xE0000020"}, {"file", "0x60000020"}}},
      {"headers erased", erased, {"Header - [0x63080000] zlib1.dll: headers erased in memory"}, 0x63080000, "header",
       {{"change", "erased"}, {"address", "0x63080000"}}},
      {"more sections' flags", moreFlags, {"Header - zlib1.dll: 3 more sections with other flags in memory"},
       kNotShown, "header", {{"change", "more_section_flags"}, {"count", "3"}}},
      {"a file that is not the image", otherFile,
       {"Header - [0x63080000] zlib1.dll: the file is not the loaded image: the headers in memory differ in time "
        "stamp, entry point, section table; nothing in it is restored"},
       0x63080000, "header", {{"change", "file_not_image"}, {"address", "0x63080000"},
                              {"fields", "time_stamp,entry_point,section_table"}}},
      {"a module skipped as not what it claims", skipped,
       {"[pid: 260] [0x63080000] c:\\app\\zlib1.dll, the file is not the loaded image: another build, skip"},
       0x63080000, "module", {{"status", "untrusted"}, {"clean", "false"},
                              {"reason", "the file is not the loaded image: another build"}}},
      {"a further section", section, {"[section .itext] [0x63090000] 4096 bytes"}, kNotShown, "section",
       {{"address", "0x63090000"}, {"compared", "true"}, {"length", "4096"}}},
      {"an import slot", Finding::Iat(slot),
       {"Iat - [0x63096010] kernel32.dll!CreateFileA -> [0x10001230] hookdll.dll!MyCreateFile"}, 0x63096010,
       "iat", {{"address", "0x63096010"}, {"function", "kernel32.dll!CreateFileA"}, {"destination", "0x10001230"},
               {"expected", "0x7C801A28"}}},
      {"an import module", Finding::Iat(importModule), {"Iat - import 2 (broken.dll): export table unreadable"},
       kNotShown, "iat", {{"reason", "export table unreadable"}}},
      {"an import table as a whole", Finding::Iat(slots), {"Iat - manyslots.dll: 65472 more slots lead elsewhere"},
       kNotShown, "iat", {{"reason", "65472 more slots lead elsewhere"}, {"function", "<missing>"}}},
      {"an export entry", Finding::Eat(entry),
       {"Eat - [0x630A1234] zlib1.dll!adler32 -> [0x00A30000] outside every module (private, RWX)"}, 0x630A1234,
       "eat", {{"address", "0x630A1234"}, {"function", "zlib1.dll!adler32"}, {"outside", "true"}}},
      {"the export table", Finding::Eat(table), {"Eat - zlib1.dll: 12 more entries differ"}, kNotShown, "eat",
       {{"reason", "12 more entries differ"}}},
      {"an xor", xorLine, {"Xor - [0x63081240] XOR BYTE PTR DS:[EAX],5   "}, kNotShown, "xor",
       {{"address", "0x63081240"}, {"instruction", "XOR BYTE PTR DS:[EAX],5"}}},
      {"a place restored", restored, {"Restored - [0x63096010] import slot, 4 bytes: 30 12 00 10 -> 28 1A 80 7C"},
       0x63096010, "restored", {{"address", "0x63096010"}, {"target", "import_slot"}, {"written", "4"},
                                {"ok", "true"}, {"module", "c:\\app\\zlib1.dll"}}},
      {"a restore's end", totals, {"Restore - 1 place, 4 bytes in 1 module written, 0 failed"}, 0, "restore",
       {{"places", "1"}, {"bytes", "4"}, {"failed", "0"}}},
      {"the summary", counts, {"Summary - 42 modules compared, 1 with changes, 3 hooks, 1 outside every module"},
       kNotShown, "summary", {{"modules", "42"}, {"hooks", "3"}, {"outside", "1"}, {"memory_regions", "<missing>"}}},
      {"the summary of a walk that found memory", withMemory,
       {"Summary - 42 modules compared, 1 with changes, 3 hooks, 1 outside every module, 2 memory regions outside "
        "every module"},
       kNotShown, "summary", {{"outside", "1"}, {"memory_regions", "2"}, {"skipped", "<missing>"}}},
      {"the summary of a search that skipped a module", withSkipped,
       {"Summary - 42 modules compared, 1 with changes, 3 hooks, 1 outside every module, 2 memory regions outside "
        "every module, 1 skipped"},
       kNotShown, "summary", {{"memory_regions", "2"}, {"skipped", "1"}}},
      {"a PE image in memory", image,
       {"Memory - [0x00A30000] 0x6000 bytes, private RWX, PE image \"handmap.dll\" (not in the module list), entry "
        "point 0x00A31280, 9 sections; 2 hooks lead here"},
       0x00A30000, "memory",
       {{"address", "0x00A30000"}, {"size", "24576"}, {"type", "private"}, {"protection", "RWX"},
        {"allocation_protection", "RWX"}, {"content", "pe_image"}, {"image_base", "0x00A30000"},
        {"name", "handmap.dll"}, {"entry_point", "0x00A31280"}, {"sections", "9"}, {"hooks", "2"},
        {"module", "<missing>"}}},
      {"code in memory", code,
       {"Memory - [0x00A30000] 0x6000 bytes, private RWX, code, first instruction JMP 004015B0; no hook leads here"},
       0x00A30000, "memory",
       {{"content", "code"}, {"instruction", "JMP 004015B0"}, {"hooks", "0"}, {"name", "<missing>"}}},
      {"a mapped image in memory", mapped,
       {"Memory - [0x00A30000] 0x6000 bytes, mapped image of c:\\app\\unlinked.dll (not in the module list); 2 "
        "hooks lead here"},
       0x00A30000, "memory",
       {{"type", "image"}, {"protection", "RX"}, {"allocation_protection", "RWXC"}, {"content", "mapped_image"},
        {"path", "c:\\app\\unlinked.dll"}, {"image_base", "<missing>"}}},
      {"memory past the lines' cap", moreMemory, {"Memory - 12 more regions outside every module"}, kNotShown,
       "memory", {{"reason", "12 more regions outside every module"}, {"address", "<missing>"}}},
  };
  // clang-format on
  RecordingSink sink;
  // The scope gives the label of the module lines, "[pid: 260] [0x63080000]" and the path, as well
  // as the "pid" each record is checked for in the second pass.
  sink.scope.module = {260, 0x63080000, "c:\\app\\zlib1.dll"};
  std::string records; // read back at once
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The sink keeps growing over the cases, so both sizes are taken before the write to cut out
    // what this finding alone added.
    const size_t before = sink.lines.size();
    const size_t shownBefore = sink.shownAt.size();
    sink.Write(c.finding);
    // Compares the whole slice, so a line too many fails just as a missing one does.
    EXPECT_EQ(Lines(sink.lines.begin() + static_cast<long>(before), sink.lines.end()), c.lines);
    // Each shown line is noted with its address, so a finding of two lines must add the same
    // address twice: the scattered zero places add 0x63081101 two times. A finding that is not
    // shown must add nothing.
    EXPECT_EQ(std::vector<uint64_t>(sink.shownAt.begin() + static_cast<long>(shownBefore), sink.shownAt.end()),
              c.shownAt == kNotShown ? std::vector<uint64_t>{} : std::vector<uint64_t>(c.lines.size(), c.shownAt));
    // A write leaves an entry in the records even when there is no record, as an empty string; so
    // the last entry belongs to this finding.
    EXPECT_EQ(sink.records.back().empty(), c.kind[0] == '\0');
    records += sink.records.back();
  }
  const std::vector<JsonLine> read = ReadJsonLines(records);
  size_t next = 0;
  for (const Case& c : cases) {
    // Has to skip exactly the cases whose record was empty in the first pass. Such a case has no
    // line in the joined text, and moving on for it would match every later case with the wrong
    // record.
    if (c.kind[0] == '\0') continue;
    SCOPED_TRACE(c.what);
    // Ends the test when records run out, before the index below goes past the end.
    ASSERT_LT(next, read.size());
    const JsonLine& record = read[next++];
    EXPECT_EQ(record.error, "");
    EXPECT_EQ(record.Value("record"), c.kind);
    EXPECT_EQ(record.Value("pid"), "260");
    // A key the record does not have reads as "<missing>", which lets a row demand that a field is
    // left out.
    for (const auto& [key, value] : c.values) EXPECT_EQ(record.Value(key), value) << key;
  }
  // Catches records left over, which no case accounts for.
  EXPECT_EQ(next, read.size());
}

// Texts the host did not terminate are read to the end of their fields, in the line as in the
// record; a finding without an instruction leaves the texts out of both.
TEST(FindingText, InstructionTextsStopAtTheirFields) {
  InstructionText text;
  // Fills both fields to their last byte, leaving no terminator anywhere in the struct. Code that
  // trusted one would read beyond the result into the comment, and beyond the comment out of the
  // struct.
  std::memset(&text, 'A', sizeof text);
  RecordingSink sink;
  sink.Write(DiffFinding{0x401000, 0x400, 0xCC, 0x10, &text});
  // The null pointer stands for a finding without an instruction; both the line and the record
  // have to cope with it.
  sink.Write(XorFinding{0x401000, nullptr});
  ASSERT_EQ(sink.lines.size(), 2u);
  const std::string field(sizeof text.result, 'A');
  // The same string is expected for result and comment, which holds only while the two fields are
  // of equal size. The address here is the plain form, 0x401000 without leading zeros, unlike the
  // padded one in a hook's line.
  EXPECT_EQ(sink.lines[0], "Diff - [0x401000] Mem: CC : [0x400] File: 10 - " + field + "   " + field);
  // The four spaces are the one after the bracket and the three before the comment, with both
  // texts empty between and after them.
  EXPECT_EQ(sink.lines[1], "Xor - [0x401000]    ");
  const std::vector<JsonLine> records = ReadJsonLines(sink.records[0] + sink.records[1]);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Value("comment"), field);
  // Missing, not empty: the record drops the key altogether when there is no instruction.
  EXPECT_EQ(records[1].Value("instruction"), "<missing>");
}

// Every line but a module's outcome is one line; no finding has a line beyond its last.
TEST(FindingText, NoLineBeyondTheLast) {
  const ZeroFinding zero{0x401000, 1};
  char line[64] = "#";
  EXPECT_TRUE(FormatFindingLine(line, sizeof line, ModuleLabel{}, zero, 0));
  EXPECT_FALSE(FormatFindingLine(line, sizeof line, ModuleLabel{}, zero, 1));
  // A false answer also empties the buffer, so the text of the line before cannot be taken for
  // another one.
  EXPECT_STREQ(line, "");
  // Two patches not listed add a second line, so index 1 now succeeds and index 2 is the first to
  // fail.
  const ZeroFinding unlisted{0x401000, 9, 2};
  EXPECT_TRUE(FormatFindingLine(line, sizeof line, ModuleLabel{}, unlisted, 1));
  EXPECT_FALSE(FormatFindingLine(line, sizeof line, ModuleLabel{}, unlisted, 2));
  EXPECT_STREQ(line, "");
  // A module's outcome can have two lines when the search was also stopped, here with memory that
  // could not be read in full; index 2 must fail even then.
  CompareOutcome stopped = OutcomeOf(CompareStatus::MemoryShort);
  stopped.mode = ScanMode::Hook;
  stopped.stopped = true;
  EXPECT_TRUE(FormatFindingLine(line, sizeof line, ModuleLabel{}, stopped, 1));
  EXPECT_FALSE(FormatFindingLine(line, sizeof line, ModuleLabel{}, stopped, 2));
}

// The notes beside a module's findings and the Not written lines: each note's line, with the
// module's label; the record of those that say what a comparison left undone; which lines stay
// out of the log.
TEST(FindingText, NotesAndNotWrittenLines) {
  const NoteFinding lookup{ScanNote::Lookup};
  const NoteFinding opened{ScanNote::Opened};
  const NoteFinding systemDll{ScanNote::OpenedSystemDll};
  const NoteFinding notYetListed{ScanNote::NotYetListed};
  // The number after the kind is the note's count, 3 relocations. Kinds written without a number,
  // such as NotYetListed, must leave "count" out of the record.
  const NoteFinding relocations{ScanNote::RelocationsNotApplied, 3};
  // Count first, then limit: 2 sections beyond the 16th. Both go into the record under their own
  // keys.
  const NoteFinding beyond{ScanNote::SectionsBeyond, 2, 16};
  const NoteFinding noMemory{ScanNote::SectionNoMemory};
  const NoteFinding noList{ScanNote::ModuleListUnavailable};
  const NoteFinding restoreNoMemory{ScanNote::RestoreNoMemory};
  // Of 20 writes 3 failed, the error being 112. Both findings below point to this one object, so
  // it must live until the table has been written.
  const FileWrites lost{20, 3, 112, false};
  const NotWrittenFinding report{LogPart::Report, "C:\\dbg\\Driftwarden.jsonl", &lost, "Disk full.", true};
  // The same numbers as for the report, but counted as lines rather than records. This line must
  // not go to the log, the very file whose writing failed, while the report's line still does.
  const NotWrittenFinding log{LogPart::Log, "C:\\dbg\\Driftwarden.log", &lost, "Disk full.", false};
  // Unlike the findings above, each of these has exactly one line, so a single string is enough;
  // whether it goes to the log file is checked apart from the log window.
  struct NoteCase {
    const char* what;
    Finding finding;
    const char* line;
    uint32_t shownAt; // kNotShown: not in the log window
    bool logged;
    const char* note; // the record's "note"; "" for no record
    Values values;
  };
  // A table laid out by hand, one case a row.
  // clang-format off
  const NoteCase cases[] = {
      {"a module looked for", lookup, "[c:\\app\\zlib1.dll] pid: 260, Base: 63080000", kNotShown, true, "", {}},
      {"a module's opening line", opened, "[pid: 260] [0x63080000] c:\\app\\zlib1.dll", kNotShown, true, "", {}},
      {"a system dll's", systemDll, "[pid: 260] [0x63080000] c:\\app\\zlib1.dll, (system dll !)", kNotShown, true, "",
       {}},
      {"a module not yet listed", notYetListed,
       "  not yet in the debugger's module list, compared from the process's own list",
       kNotShown, true, "not_yet_listed", {{"base", "0x63080000"}, {"count", "<missing>"}}},
      {"relocations not applied", relocations,
       "[pid: 260] [0x63080000] c:\\app\\zlib1.dll, 3 relocations not applied (malformed)", kNotShown, true,
       "relocations_not_applied", {{"count", "3"}}},
      {"sections beyond the limit", beyond,
       "[pid: 260] [0x63080000] c:\\app\\zlib1.dll, 2 sections beyond the 16th not compared", kNotShown, true,
       "sections_beyond", {{"count", "2"}, {"limit", "16"}}},
      {"no memory for a section", noMemory, "[pid: 260] [0x63080000] c:\\app\\zlib1.dll, memory alloc fail", kNotShown,
       true, "section_no_memory", {{"module", "c:\\app\\zlib1.dll"}}},
      {"no module list", noList,
       "[pid: 260] [0x63080000] c:\\app\\zlib1.dll, module list unavailable, import slots not checked", kNotShown,
       true, "module_list_unavailable", {}},
      {"no memory for a restore", restoreNoMemory, "Restore - memory alloc fail, nothing written", kNotShown, true,
       "restore_no_memory", {{"module", "<missing>"}, {"base", "<missing>"}}},
      {"the report lost records", report,
       "Not written - C:\\dbg\\Driftwarden.jsonl: 3 of 20 records of this scan, a write failed: Disk full. (error "
       "112)",
       0, true, "", {}},
      {"the log lost lines", log,
       "Not written - C:\\dbg\\Driftwarden.log: 3 of 20 lines of this scan, a write failed: Disk full. (error 112)", 0,
       false, "", {}},
  };
  // clang-format on
  for (const NoteCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new sink for each row, so its lines, addresses and records can be compared whole instead
    // of by slices.
    RecordingSink sink;
    sink.scope.module = {260, 0x63080000, "c:\\app\\zlib1.dll"};
    sink.Write(c.finding);
    EXPECT_EQ(sink.lines, Lines{c.line});
    EXPECT_EQ(sink.shownAt, c.shownAt == kNotShown ? std::vector<uint64_t>{} : std::vector<uint64_t>{c.shownAt});
    // Asked of the finding itself, not of the sink, which collects the line in either case.
    EXPECT_EQ(WrittenToLog(c.finding), c.logged);
    // There is one entry even for a finding without a record; the check also guards the index used
    // below.
    ASSERT_EQ(sink.records.size(), 1u);
    if (c.note[0] == '\0') {
      EXPECT_EQ(sink.records[0], "");
      continue;
    }
    const JsonLine record = ReadJsonRecord(sink.records[0]);
    EXPECT_EQ(record.error, "");
    EXPECT_EQ(record.Value("record"), "note");
    EXPECT_EQ(record.Value("pid"), "260");
    EXPECT_EQ(record.Value("note"), c.note);
    // The restore note is expected to have neither "module" nor "base" although the scope holds
    // both, since its failure is not tied to one module; its "pid" is still required above.
    for (const auto& [key, value] : c.values) EXPECT_EQ(record.Value(key), value) << key;
  }
}

} // namespace
