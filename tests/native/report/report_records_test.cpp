/*
 * Formats findings as JSON records, reads them back with the test parser and compares the keys in
 * their order and the values that matter. Most tests build a scope saying when and where something
 * was found, add a finding, and pass a formatting call to one shared helper that rejects a cut or
 * unreadable record. Optional facts show up as missing keys, so the key lists pin down which flag
 * or pointer governs which keys. The last test fills texts and byte strings to their limits to
 * prove that the common capacity is enough.
 */
#include "core/report/report_records.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/scan_mode.h"
#include "core/base/walk_host.h"
#include "core/hooks/hook_text.h"
#include "core/pe/code_sections.h"
#include "core/restore/restore_plan.h"
#include "tests/support/json_lines.h"

namespace {

using Keys = std::vector<std::string>;

// Month, day and hour differ from one another, so swapped fields would show in the text.
const LogTime kTime = {2026, 12, 22, 7, 20, 31, 123};
// A path with what a file name may hold and a JSON text may not hold raw.
const char kPath[] = "C:\\odd \"dir\"\\\x01\xB0\xE9\\zlib1.dll";

// Names the module at 0x63080000 that most expected relative addresses are counted from. An empty
// section leaves the "section" key out of the record. The scope is given plain pointers, so a
// caller's section text must outlive it.
RecordScope Scope(const char* section = ".text") {
  RecordScope scope;
  scope.time = kTime;
  scope.module = {260, 0x63080000, kPath};
  scope.section = section;
  return scope;
}

// About the debuggee as a whole: its pid alone.
RecordScope Debuggee() {
  RecordScope scope;
  scope.time = kTime;
  // The rest keeps its defaults, and the records built on this scope then have neither "module"
  // nor "base".
  scope.module.pid = 260;
  return scope;
}

// The order counts, since the key lists are compared as sequences. Records without a section spell
// out their own list.
const Keys kScopeKeys = {"record", "time", "pid", "module", "base", "section"};

Keys ScopeAnd(const Keys& more) {
  Keys keys = kScopeKeys;
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

// Builds a record with room for any, checks what the function says it wrote, and reads it back.
JsonLine Record(const std::function<size_t(char*, size_t)>& format) {
  // The heap block has exactly the capacity passed on, so AddressSanitizer can catch a write
  // behind it.
  std::unique_ptr<char[]> out(new char[kJsonRecordCapacity]);
  const size_t length = format(out.get(), kJsonRecordCapacity);
  EXPECT_EQ(std::strlen(out.get()), length);
  const std::string text(out.get(), length);
  // A record that ran out of room closes with a "cut" key, so its absence shows that no field was
  // dropped.
  EXPECT_EQ(text.find("\"cut\""), std::string::npos) << text;
  JsonLine line = ReadJsonRecord(text);
  EXPECT_EQ(line.error, "") << text;
  return line;
}

// The values are those of Scope() and its kPath, so a record made with another base or pid needs
// its own checks. The section is left to the caller, because some records have none.
void ExpectScope(const JsonLine& line, const char* kind) {
  EXPECT_EQ(line.Value("record"), kind);
  EXPECT_EQ(line.Value("time"), "2026-12-22T07:20:31.123");
  EXPECT_EQ(line.Type("pid"), 'n');
  EXPECT_EQ(line.Value("pid"), "260");
  EXPECT_EQ(line.Value("module"), kPath);
  EXPECT_EQ(line.Value("base"), "0x63080000");
}

// Clears the whole struct first and then copies with a bound, so both texts end in a NUL and an
// overlong one would be shortened.
InstructionText Instruction(const char* result, const char* comment) {
  InstructionText text = {};
  std::snprintf(text.result, sizeof text.result, "%s", result);
  std::snprintf(text.comment, sizeof text.comment, "%s", comment);
  return text;
}

TEST(ReportRecords, Time) {
  char text[32];
  EXPECT_EQ(FormatRecordTime(text, sizeof text, kTime), 23u);
  EXPECT_STREQ(text, "2026-12-22T07:20:31.123");
  EXPECT_EQ(FormatRecordTime(text, sizeof text, LogTime{2027, 1, 2, 23, 5, 9, 7}), 23u);
  EXPECT_STREQ(text, "2027-01-02T23:05:09.007");
  // The text has 23 characters and needs a 24th byte for the NUL. One byte less gives length 0 and
  // an empty text, not a time without its last digit.
  EXPECT_EQ(FormatRecordTime(text, 23, kTime), 0u);
  EXPECT_STREQ(text, "");
}

TEST(ReportRecords, RunStartAndEnd) {
  char out[256];
  FormatStartRecord(out, sizeof out, kTime, 1234, 2);
  EXPECT_STREQ(out,
               "{\"record\":\"start\",\"time\":\"2026-12-22T07:20:31.123\",\"debugger_pid\":1234,\"revision\":2}\n");
  FormatEndRecord(out, sizeof out, kTime, 1234);
  EXPECT_STREQ(out, "{\"record\":\"end\",\"time\":\"2026-12-22T07:20:31.123\",\"debugger_pid\":1234}\n");
  // The exact text above does not prove that the parser accepts the record, so one start record is
  // also read back.
  EXPECT_EQ(Record([](char* o, size_t c) { return FormatStartRecord(o, c, kTime, 1234, 2); }).Value("revision"), "2");
}

TEST(ReportRecords, ModuleOutcomes) {
  // Each row gives the keys expected behind the common ones, in order, and just the values worth
  // checking for that outcome.
  struct Case {
    const char* name;
    CompareOutcome outcome;
    const char* status;
    Keys more; // behind scan, status and clean
    std::vector<std::pair<const char*, const char*>> values;
  };
  CompareOutcome clean = OutcomeOf(CompareStatus::Compared);
  clean.mode = ScanMode::Hook;
  CompareOutcome changed = clean;
  // A stopped scan with 51 differences is not clean, and both facts are written.
  changed.differences = 51;
  changed.stopped = true;
  CompareOutcome swept = OutcomeOf(CompareStatus::Compared);
  // An Xor scan has no "differences" or "stopped" key, even when it compared everything; the Hook
  // rows have both.
  swept.mode = ScanMode::Xor;
  CompareOutcome readShort = OutcomeOf(CompareStatus::FileReadShort);
  readShort.mode = ScanMode::Hook;
  // A short read of the file adds "delivered" and "wanted". The short read of memory below also
  // adds "compared", which may be less than what was delivered: 4000 of 4096.
  readShort.delivered = 100;
  readShort.wanted = 4096;
  CompareOutcome memoryShort = OutcomeOf(CompareStatus::MemoryShort);
  memoryShort.mode = ScanMode::Xor;
  memoryShort.delivered = 4096;
  memoryShort.wanted = 8192;
  memoryShort.compared = 4000;
  CompareOutcome notPe = OutcomeOf(CompareStatus::NotPeImage, "no \"MZ\" signature");
  notPe.mode = ScanMode::Hook;
  CompareOutcome fault = OutcomeOf(CompareStatus::Fault);
  fault.mode = ScanMode::Hook;
  // Fault code and address are written as hexadecimal strings, not as JSON numbers.
  fault.faultCode = 0xC0000005;
  fault.faultAddress = 0x63081234;
  CompareOutcome packed = OutcomeOf(CompareStatus::Packed);
  packed.mode = ScanMode::Hook;
  // Clean only when nothing was found and everything was checked.
  CompareOutcome found = clean;
  found.found = true; // a zero place, a slot or entry elsewhere, a header: no Diff byte
  CompareOutcome unchecked = clean;
  // The parts are joined by commas in the order sections, imports, exports. One bit set is enough
  // to make "clean" false, although no difference was found.
  unchecked.notChecked = kSectionsNotChecked | kImportsNotChecked | kExportsNotChecked;
  CompareOutcome sections = clean;
  sections.notChecked = kSectionsNotChecked;
  CompareOutcome noCode = OutcomeOf(CompareStatus::NoCodeInFile);
  noCode.mode = ScanMode::Hook;
  // A table laid out by hand, one case a row.
  // clang-format off
  const Case cases[] = {
      {"clean", clean, "compared", {"differences", "stopped"}, {{"clean", "true"}, {"differences", "0"}}},
      {"changed", changed, "compared", {"differences", "stopped"},
       {{"clean", "false"}, {"differences", "51"}, {"stopped", "true"}}},
      {"swept", swept, "compared", {}, {{"scan", "xor"}, {"clean", "true"}}},
      {"read short", readShort, "file_read_short", {"differences", "stopped", "delivered", "wanted"},
       {{"clean", "false"}, {"delivered", "100"}, {"wanted", "4096"}}},
      {"memory short", memoryShort, "memory_short", {"delivered", "wanted", "compared"},
       {{"scan", "xor"}, {"clean", "false"}, {"compared", "4000"}}},
      {"not PE", notPe, "not_pe_image", {"differences", "stopped", "reason"}, {{"reason", "no \"MZ\" signature"}}},
      {"fault", fault, "fault", {"differences", "stopped", "fault_code", "fault_address"},
       {{"fault_code", "0xC0000005"}, {"fault_address", "0x63081234"}}},
      {"packed", packed, "packed", {"differences", "stopped"}, {{"scan", "hook"}, {"clean", "false"}}},
      {"found without a Diff byte", found, "compared", {"differences", "stopped"},
       {{"clean", "false"}, {"differences", "0"}}},
      {"every part not checked", unchecked, "compared", {"differences", "stopped", "not_checked"},
       {{"clean", "false"}, {"not_checked", "sections,imports,exports"}}},
      {"a section not checked", sections, "compared", {"differences", "stopped", "not_checked"},
       {{"clean", "false"}, {"not_checked", "sections"}}},
      {"no code in the file", noCode, "no_code_in_file", {"differences", "stopped"}, {{"clean", "false"}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty section keeps "section" out of the record, which is why the key list below goes
    // from "base" straight to "scan".
    const JsonLine line = Record([&](char* o, size_t n) { return FormatFindingRecord(o, n, Scope(""), c.outcome); });
    Keys keys = {"record", "time", "pid", "module", "base", "scan", "status", "clean"};
    keys.insert(keys.end(), c.more.begin(), c.more.end());
    EXPECT_EQ(line.Keys(), keys);
    ExpectScope(line, "module");
    EXPECT_EQ(line.Value("status"), c.status);
    for (const auto& [key, value] : c.values) EXPECT_EQ(line.Value(key), value) << key;
  }

  char out[64] = "#";
  // An outcome with its default values gives no record at all: the length is 0 and the '#' is
  // replaced by an empty text.
  EXPECT_EQ(FormatFindingRecord(out, sizeof out, Scope(), CompareOutcome{}), 0u);
  EXPECT_STREQ(out, "");
}

// The words are part of the record format, so they are compared letter by letter. The table is
// kept by hand, and a new status is covered once it has a row here.
TEST(ReportRecords, StatusWords) {
  const std::pair<CompareStatus, const char*> words[] = {
      {CompareStatus::NotRun, "not_run"},
      {CompareStatus::UnknownModule, "unknown_module"},
      {CompareStatus::PathTooLong, "path_too_long"},
      {CompareStatus::FileUnreadable, "file_unreadable"},
      {CompareStatus::FileReadShort, "file_read_short"},
      {CompareStatus::NoMemory, "no_memory"},
      {CompareStatus::NotPeImage, "not_pe_image"},
      {CompareStatus::BadPlan, "bad_plan"},
      {CompareStatus::Packed, "packed"},
      {CompareStatus::Compared, "compared"},
      {CompareStatus::MemoryShort, "memory_short"},
      {CompareStatus::NoCodeInFile, "no_code_in_file"},
      {CompareStatus::Cancelled, "cancelled"},
      {CompareStatus::Fault, "fault"},
  };
  for (const auto& [status, word] : words) EXPECT_STREQ(CompareStatusWord(status), word);
}

TEST(ReportRecords, Diff) {
  // Quotes and a backslash test the escapes in the instruction. The comment holds control bytes
  // and bytes from 0x7F up, which the parser must give back with the same values.
  const InstructionText text = Instruction("JMP \"far\" \\ 004015B0", "\x07\x1F\x7F\x80\xFF");
  DiffFinding diff;
  diff.address = 0x63082350;
  diff.fileOffset = 0x1750;
  diff.memory = 0xE9;
  diff.file = 0x55;
  diff.instruction = &text;
  const JsonLine line = Record([&](char* o, size_t n) { return FormatFindingRecord(o, n, Scope(), diff); });
  EXPECT_EQ(line.Keys(), ScopeAnd({"address", "rva", "file_offset", "memory", "file", "instruction", "comment"}));
  ExpectScope(line, "diff");
  EXPECT_EQ(line.Value("section"), ".text");
  EXPECT_EQ(line.Value("address"), "0x63082350");
  // The relative address is the address less the module's base: 0x63082350 - 0x63080000 = 0x2350.
  // It is not the file offset, which comes from the finding itself.
  EXPECT_EQ(line.Value("rva"), "0x00002350");
  EXPECT_EQ(line.Value("file_offset"), "0x00001750");
  EXPECT_EQ(line.Value("memory"), "E9");
  EXPECT_EQ(line.Value("file"), "55");
  EXPECT_EQ(line.Value("instruction"), "JMP \"far\" \\ 004015B0");
  EXPECT_EQ(line.Value("comment"), "\x07\x1F\x7F\x80\xFF");

  // Without an instruction both "instruction" and "comment" go; they are left out, not written as
  // empty texts.
  diff.instruction = nullptr;
  EXPECT_EQ(Record([&](char* o, size_t n) { return FormatFindingRecord(o, n, Scope(), diff); }).Keys(),
            ScopeAnd({"address", "rva", "file_offset", "memory", "file"}));
}

// The host need not terminate its texts: each is read to the end of its field and no further.
TEST(ReportRecords, UnterminatedInstructionTextsStopAtTheirFields) {
  InstructionText text;
  // Fills both fields to their last byte and leaves no NUL anywhere in the struct, so a reader
  // that looked for one would run from the first text into what follows.
  std::memset(&text, 'A', sizeof text);
  const XorFinding xorLine{0x63081000, &text};
  const JsonLine line = Record([&](char* o, size_t n) { return FormatFindingRecord(o, n, Scope(), xorLine); });
  EXPECT_EQ(line.Keys(), ScopeAnd({"address", "rva", "instruction", "comment"}));
  // The expected length is that of the field itself, so the check holds if the struct's sizes
  // change.
  EXPECT_EQ(line.Value("instruction"), std::string(sizeof text.result, 'A'));
  EXPECT_EQ(line.Value("comment"), std::string(sizeof text.comment, 'A'));
}

TEST(ReportRecords, Hook) {
  // The two byte strings differ in all five places, so a record that swapped memory and file would
  // fail below.
  const uint8_t memory[] = {0xE9, 0x5B, 0x36, 0x38, 0x9D};
  const uint8_t file[] = {0x55, 0x89, 0xE5, 0x57, 0x56};
  HookFinding hook;
  hook.address = 0x63082350;
  hook.function = "zlib1.dll!cr\"c\\32\x01\xC0";
  hook.changed = 5;
  hook.kind = "JMP";
  hook.hasDestination = true;
  hook.destination = 0x004015B0;
  hook.owner = "test_debuggee.exe+0x15B0";
  hook.memory = memory;
  hook.file = file;
  hook.length = 5;
  JsonLine line = Record([&](char* o, size_t n) { return FormatFindingRecord(o, n, Scope(), hook); });
  // "owner" and "outside" follow the destination, and "length" stands before the two byte strings
  // it applies to.
  EXPECT_EQ(line.Keys(), ScopeAnd({"address", "rva", "function", "changed", "kind", "destination", "owner", "outside",
                                   "length", "memory", "file"}));
  ExpectScope(line, "hook");
  EXPECT_EQ(line.Value("function"), "zlib1.dll!cr\"c\\32\x01\xC0");
  EXPECT_EQ(line.Value("changed"), "5");
  EXPECT_EQ(line.Value("destination"), "0x004015B0");
  EXPECT_EQ(line.Value("owner"), "test_debuggee.exe+0x15B0");
  EXPECT_EQ(line.Value("outside"), "false");
  EXPECT_EQ(line.Value("memory"), "E95B36389D");
  EXPECT_EQ(line.Value("file"), "5589E55756");

  // Switches off one flag and one pointer while the other fields stay set. Without a destination
  // "owner" and "outside" go too, and without the file's bytes "length" and "memory" go with them,
  // so what is left is the place, its function and the kind.
  hook.hasDestination = false;
  hook.file = nullptr;
  hook.kind = "INT3";
  line = Record([&](char* o, size_t n) { return FormatFindingRecord(o, n, Scope(), hook); });
  EXPECT_EQ(line.Keys(), ScopeAnd({"address", "rva", "function", "changed", "kind"}));
  EXPECT_EQ(line.Value("kind"), "INT3");
}

// Fills in just the fields the section record is tested on. A section that is not compared can
// keep the defaults, since its record shows a reason in place of a length.
CodeSection Section(CodeSectionKind kind, uint32_t address, uint32_t fileLength = 0,
                    PlanStatus status = PlanStatus::Ok) {
  CodeSection section;
  section.kind = kind;
  section.address = address;
  section.plan.fileLength = fileLength;
  section.planStatus = status;
  return section;
}

TEST(ReportRecords, Sections) {
  const CodeSection compared = Section(CodeSectionKind::Compared, 0x63090000, 4096);
  JsonLine line = Record([&](char* o, size_t n) { return FormatFindingRecord(o, n, Scope(".itext"), compared); });
  // The section record has an "address" but no "rva", unlike the findings inside a section.
  EXPECT_EQ(line.Keys(), ScopeAnd({"address", "compared", "length"}));
  EXPECT_EQ(line.Value("section"), ".itext");
  EXPECT_EQ(line.Value("address"), "0x63090000");
  EXPECT_EQ(line.Value("compared"), "true");
  EXPECT_EQ(line.Value("length"), "4096");

  const CodeSection writable = Section(CodeSectionKind::ExecutableWritable, 0x63095000);
  line = Record([&](char* o, size_t n) { return FormatFindingRecord(o, n, Scope(".te\"xt\x01"), writable); });
  // "reason" takes the place of "length" when the section was not compared. Here it comes from the
  // kind, and the plan's status stays Ok.
  EXPECT_EQ(line.Keys(), ScopeAnd({"address", "compared", "reason"}));
  EXPECT_EQ(line.Value("section"), ".te\"xt\x01");
  EXPECT_EQ(line.Value("reason"), "executable and writable");

  // The plan's own text, as the first section's outcome gives it.
  const CodeSection notPlanned = Section(CodeSectionKind::NotPlanned, 0x63095000, 0, PlanStatus::IatTooLarge);
  line = Record([&](char* o, size_t n) { return FormatFindingRecord(o, n, Scope(".text2"), notPlanned); });
  EXPECT_EQ(line.Value("compared"), "false");
  EXPECT_EQ(line.Value("reason"), "IAT larger than the first section");
}

TEST(ReportRecords, ImportAndExportTables) {
  // An import slot with all optional facts: where it points, who owns that place and what was
  // expected there. The flags, not the values, decide which keys appear.
  TableFinding slot;
  slot.hasEntry = true;
  slot.address = 0x00402010;
  slot.function = "kernel32.dll!CreateFileA";
  slot.hasDestination = true;
  slot.destination = 0x00A30000;
  slot.owner = "outside every module (private, RWX)";
  slot.outside = true;
  slot.hasExpected = true;
  slot.expected = 0x7C801A28;
  RecordScope exe = Scope("");
  // Only the base changes, so path and pid are still those of Scope(). The slot at 0x00402010 then
  // has the relative address 0x2010.
  exe.module.base = 0x00400000;
  JsonLine line = Record([&](char* o, size_t n) { return FormatFindingRecord(o, n, exe, Finding::Iat(slot)); });
  EXPECT_EQ(line.Keys(), (Keys{"record", "time", "pid", "module", "base", "address", "rva", "function", "destination",
                               "owner", "outside", "expected"}));
  EXPECT_EQ(line.Value("record"), "iat");
  EXPECT_EQ(line.Value("rva"), "0x00002010");
  EXPECT_EQ(line.Value("outside"), "true");
  EXPECT_EQ(line.Value("expected"), "0x7C801A28");

  // An entry that could not be checked has a place, a name and a reason. Its destination and
  // expected flags stay off, so those keys are missing.
  TableFinding notChecked;
  notChecked.hasEntry = true;
  notChecked.address = 0x00402018;
  notChecked.function = "api-ms-win-\xFF.dll!#23";
  notChecked.reason = "forwarder loop";
  line = Record([&](char* o, size_t n) { return FormatFindingRecord(o, n, exe, Finding::Iat(notChecked)); });
  EXPECT_EQ(line.Keys(), (Keys{"record", "time", "pid", "module", "base", "address", "rva", "function", "reason"}));
  EXPECT_EQ(line.Value("function"), "api-ms-win-\xFF.dll!#23");

  // Without an entry the finding is about the table as a whole, and the reason is the one key
  // behind the scope.
  TableFinding table;
  table.reason = "export address table unreadable in memory";
  line = Record([&](char* o, size_t n) { return FormatFindingRecord(o, n, Scope(""), Finding::Eat(table)); });
  EXPECT_EQ(line.Keys(), (Keys{"record", "time", "pid", "module", "base", "reason"}));
  EXPECT_EQ(line.Value("record"), "eat");

  // The copy keeps the slot's flags, destination and owner. Going through Finding::Eat instead of
  // Finding::Iat is what changes the record's name to "eat".
  TableFinding entry = slot;
  entry.address = 0x630A1234;
  entry.function = "zlib1.dll!crc32";
  entry.expected = 0x63082350;
  line = Record([&](char* o, size_t n) { return FormatFindingRecord(o, n, Scope(""), Finding::Eat(entry)); });
  EXPECT_EQ(line.Value("record"), "eat");
  EXPECT_EQ(line.Value("rva"), "0x00021234");
  EXPECT_EQ(line.Value("expected"), "0x63082350");
}

TEST(ReportRecords, ZeroAndXor) {
  JsonLine line = Record([](char* o, size_t n) {
    return FormatFindingRecord(o, n, Scope(), ZeroFinding{0x63081234, 3});
  });
  EXPECT_EQ(line.Keys(), ScopeAnd({"address", "rva", "count"}));
  EXPECT_EQ(line.Value("record"), "zero");
  EXPECT_EQ(line.Value("count"), "3");

  const InstructionText text = Instruction("XOR BYTE PTR DS:[EAX],5", "");
  line = Record([&](char* o, size_t n) { return FormatFindingRecord(o, n, Scope(), XorFinding{0x63081240, &text}); });
  EXPECT_EQ(line.Value("record"), "xor");
  EXPECT_EQ(line.Value("rva"), "0x00001240");
  EXPECT_EQ(line.Value("instruction"), "XOR BYTE PTR DS:[EAX],5");
  // An empty comment is still written as a key when there is an instruction; the pair goes only
  // when the instruction pointer is null.
  EXPECT_EQ(line.Value("comment"), "");
}

TEST(ReportRecords, RestoredPlacesAndTheirTotals) {
  auto plan = std::make_unique<RestorePlan>();
  // Plans one four-byte write to an export entry of the module at 0x63080000, which holds
  // 0x9DA30000 and is to hold 0x2350 again.
  PlanValueWrite(*plan, RestoreTarget::ExportEntry, 0x63080000, 0x630A1234, 0x9DA30000, 0x2350);
  RecordScope scope = Scope("");
  scope.module.base = 0x12340000;      // the write's base wins
  scope.module.path = "c:\\other.dll"; // and its module's path
  // The finding points into the plan, so the plan must live as long as the finding is used. The 3
  // is the number of bytes written, one short of the four planned.
  RestoredFinding restored{plan.get(), &plan->writes[0], 3, kPath};
  JsonLine line = Record([&](char* o, size_t n) { return FormatFindingRecord(o, n, scope, restored); });
  EXPECT_EQ(line.Keys(), (Keys{"record", "time", "pid", "module", "base", "address", "rva", "target", "length",
                               "before", "after", "written", "ok"}));
  ExpectScope(line, "restored");
  // Counted from the write's own base: 0x630A1234 - 0x63080000 = 0x21234. The scope's base would
  // have given 0x50D61234.
  EXPECT_EQ(line.Value("rva"), "0x00021234");
  EXPECT_EQ(line.Value("target"), "export_entry");
  // The bytes stand in memory order, lowest first: 0x9DA30000 is 00 00 A3 9D, and 0x2350 is 50 23
  // 00 00.
  EXPECT_EQ(line.Value("before"), "0000A39D");
  EXPECT_EQ(line.Value("after"), "50230000");
  EXPECT_EQ(line.Value("written"), "3");
  EXPECT_EQ(line.Value("ok"), "false");
  // "ok" is true once the bytes written equal the length planned. The lambda takes the finding by
  // reference, so the same call sees the new count.
  restored.written = 4;
  line = Record([&](char* o, size_t n) { return FormatFindingRecord(o, n, scope, restored); });
  EXPECT_EQ(line.Value("ok"), "true");

  char out[256];
  // The five totals are given by position, and their different values would show two that changed
  // places.
  FormatFindingRecord(out, sizeof out, Debuggee(), RestoreTotals{6, 19, 2, 1, 3});
  EXPECT_STREQ(out,
               "{\"record\":\"restore\",\"time\":\"2026-12-22T07:20:31.123\",\"pid\":260,\"places\":6,"
               "\"bytes\":19,\"modules\":2,\"failed\":1,\"left_out\":3}\n");
}

TEST(ReportRecords, Summary) {
  char out[256];
  // The counts are modules, modules with changes, hooks and hooks that lead outside, in this
  // order. Two of them are 1, so the text alone does not tell those two apart.
  FormatFindingRecord(out, sizeof out, Debuggee(), HookSearchCounts{42, 1, 3, 1});
  EXPECT_STREQ(out,
               "{\"record\":\"summary\",\"time\":\"2026-12-22T07:20:31.123\",\"pid\":260,\"modules\":42,"
               "\"with_changes\":1,\"hooks\":3,\"outside\":1}\n");
}

// Every text as long as the plug-in's buffers allow, every byte of it escaped to six characters,
// and byte strings of the longest restore write: no record is cut in kJsonRecordCapacity.
TEST(ReportRecords, LongestRecordsFitTheirCapacity) {
  const std::string path(259, '\x01');
  const std::string name(599, '\x01');
  const std::string section(8, '\x01');
  InstructionText text;
  // Leaves no NUL in either field, so both texts count with their full size.
  std::memset(&text, 0x01, sizeof text);
  const std::vector<uint8_t> bytes(kMaxRestoreWriteLength, 0xFF);
  RecordScope scope;
  scope.module = {0xFFFFFFFF, 0xFFFFFFFF, path.c_str()};
  scope.section = section.c_str();

  HookFinding hook;
  hook.function = name.c_str();
  hook.kind = "MOV/CALL reg";
  hook.hasDestination = true;
  hook.owner = name.c_str();
  hook.memory = bytes.data();
  hook.file = bytes.data();
  hook.length = kMaxRestoreWriteLength;
  TableFinding table;
  // Sets the destination, the expected value and the reason together, which the tests above do not
  // do, so that none of the optional parts is missing from the size.
  table.hasEntry = table.hasDestination = table.hasExpected = true;
  table.function = table.owner = table.reason = name.c_str();
  CompareOutcome outcome = OutcomeOf(CompareStatus::NotPeImage, name.c_str());
  outcome.mode = ScanMode::Hook;
  auto plan = std::make_unique<RestorePlan>();
  std::vector<uint8_t> other(kMaxRestoreWriteLength, 0x00);
  // One patch covers the whole stretch, and the two buffers differ in every byte.
  const Patch patch = {0, kMaxRestoreWriteLength, kMaxRestoreWriteLength, kMaxRestoreWriteLength};
  const ScanPlan stretch{0, 0, kMaxRestoreWriteLength, kMaxRestoreWriteLength, false};
  PlanPatchWrites(*plan, 0, stretch, {bytes.data(), kMaxRestoreWriteLength}, {other.data(), kMaxRestoreWriteLength},
                  &patch, 1);
  // The longest restore record needs all the bytes in a single write; split in two, each record
  // would be shorter and prove less. It also makes sure that writes[0], used below, is there.
  ASSERT_EQ(plan->count, 1u);
  // The address can stay at its default, because addresses are written with eight digits whatever
  // their value.
  DiffFinding diff;
  diff.instruction = &text;

  // The lambdas hold references to the locals above and run in the loop below, so those locals
  // have to stay alive and unchanged until then.
  const std::vector<std::function<size_t(char*, size_t)>> records = {
      [&](char* o, size_t n) { return FormatFindingRecord(o, n, scope, outcome); },
      [&](char* o, size_t n) { return FormatFindingRecord(o, n, scope, diff); },
      [&](char* o, size_t n) { return FormatFindingRecord(o, n, scope, hook); },
      [&](char* o, size_t n) {
        return FormatFindingRecord(
            o, n, scope, Section(CodeSectionKind::NotPlanned, 0xFFFFFFFF, 0, PlanStatus::ImageOutsideAddressSpace));
      },
      [&](char* o, size_t n) { return FormatFindingRecord(o, n, scope, Finding::Iat(table)); },
      [&](char* o, size_t n) { return FormatFindingRecord(o, n, scope, Finding::Eat(table)); },
      [&](char* o, size_t n) {
        return FormatFindingRecord(o, n, scope, XorFinding{0xFFFFFFFF, &text});
      },
      [&](char* o, size_t n) {
        // A count of 0xFFFFFFFF takes ten digits, and as it differs from the length "ok" is false,
        // one letter longer than true.
        const RestoredFinding restored{plan.get(), &plan->writes[0], 0xFFFFFFFF, path.c_str()};
        return FormatFindingRecord(o, n, scope, restored);
      },
  };
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    // The helper fails on a "cut" key, so each pass already proves that the record fits. The
    // comparison below adds that the longest path came through whole.
    const JsonLine line = Record(records[i]);
    EXPECT_EQ(line.Value("module"), path);
  }
}

} // namespace
