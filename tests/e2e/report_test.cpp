// The report beside the log (Driftwarden.jsonl) as a program reads it: every line one JSON object,
// read by the strict reader of tests/support/json_check.h (whatever it accepts is valid JSON, and
// the native tests hold it against Python's json module line by line), and the log's findings one
// for one in its records, module paths byte for byte whatever bytes they hold.
#include <algorithm>
#include <initializer_list>
#include <map>
#include <regex>
#include <set>

#include "tests/e2e/fixtures/restore_fixture.h"
#include "tests/e2e/helpers/expected_findings.h"
#include "tests/e2e/helpers/module_files.h"
#include "tests/standin/user/scripted_user.h"
#include "tests/support/json_check.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using standin::ScriptedUser;

// Every line of the file, read by the strict reader; a line it refuses is a failure.
std::vector<JsonLine> ReadReport(const std::string& path) {
  const std::string text = ReadFileText(path);
  std::vector<JsonLine> records;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    // The line keeps its newline, and a last line without one runs to the end of the text. For
    // "{}\n{}" the pieces are 0 to 3 and 3 to 5.
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    const JsonLine record = ReadRecordLine(line);
    // A refused line is reported but left out of the result, so the remaining records are still
    // compared.
    if (record.error.empty())
      records.push_back(record);
    else
      ADD_FAILURE() << "not one JSON object on one line (" << record.error << "): " << line;
    at = end;
  }
  return records;
}

// The chosen fields of a record as "key=value", blank-separated, so two lists compare as texts.
std::string Fields(const JsonLine& record, std::initializer_list<const char*> keys) {
  // Every key is written even when the record lacks it, so what Value gives for an absent key
  // takes part in the comparison. FromLog writes "<missing>" in those places and relies on Value
  // giving the same text.
  std::string text;
  for (const char* key : keys) text += std::string(text.empty() ? "" : " ") + key + "=" + record.Value(key);
  return text;
}

std::string Address(const std::string& hex) {
  return Text("0x%08X", static_cast<unsigned>(std::stoul(hex, nullptr, 16)));
}

// The log separates the bytes with blanks and the records do not: "E9 00 10" becomes "E90010".
std::string WithoutBlanks(std::string hex) {
  hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
  return hex;
}

const std::regex kModuleLine(R"(\[pid: \d+\] \[0x([0-9A-F]+)\] (.*?)(, \(system dll !\))?)");
const std::regex kComplete(R"(Complete: (\d+) byte diff)");
const std::regex kDiff(R"(Diff - \[0x([0-9A-F]+)\] Mem: ([0-9A-F]{2}) : \[0x([0-9A-F]+)\] File: ([0-9A-F]{2}) - .*)");
const std::regex kHook(R"(Hook - \[0x([0-9A-F]{8})\] (\S+) \((\d+) bytes?\) (.+?)(?: -> \[0x([0-9A-F]{8})\] (.+))?)");
const std::regex kZero(R"(Zero - \[0x([0-9A-F]{8})\] (\d+) changed bytes? where one side is 0, first here)");
const std::regex kTable(R"((Iat|Eat) - \[0x([0-9A-F]{8})\] (\S+) -> \[0x([0-9A-F]{8})\] (.+))");
const std::regex kRestored(
    R"((Restored|Restore fail) - \[0x([0-9A-F]{8})\] (import slot, |export entry, )?(\d+) bytes?: )"
    R"(([0-9A-F ]+) -> ([0-9A-F ]+?)(?:, the debugger wrote (\d+) of \d+)?)");
const std::regex kClosing(R"(Restore - (\d+) places?, (\d+) bytes? in (\d+) modules? written, (\d+) failed)");
const std::regex kSummary(
    R"(Summary - (\d+) modules? compared, (\d+) with changes, (\d+) hooks?, (\d+) outside every module)"
    R"((?:, (\d+) memory regions? outside every module)?)");
const std::regex kMemory(R"(Memory - \[0x([0-9A-F]{8})\] 0x([0-9A-F]+) bytes, .*; (no|\d+) hooks? leads? here)");

// What the records must say, kind by kind, in the order of the log's lines: the same fields as
// Fields gives of the records.
using Expected = std::map<std::string, std::vector<std::string>>;

// The count of the Complete line of the module whose line is messages[at]; empty when its block
// has none.
std::string CompleteCount(const std::vector<std::string>& messages, size_t at) {
  std::smatch complete;
  // The search stops at the next module line, so a module without a Complete line does not borrow
  // the count of the one behind it.
  for (size_t k = at + 1; k < messages.size() && !std::regex_match(messages[k], kModuleLine); ++k)
    if (std::regex_match(messages[k], complete, kComplete)) return complete[1];
  return "";
}

Expected FromLog(const std::vector<std::string>& messages) {
  Expected expected;
  auto add = [&](const char* kind, const std::string& fields) { expected[kind].push_back(fields); };
  std::string module = "<none>"; // "module=... base=..." of the module whose lines these are
  std::smatch m;
  for (size_t i = 0; i < messages.size(); ++i) {
    const std::string& line = messages[i];
    if (std::regex_match(line, m, kModuleLine)) {
      module = "module=" + m[2].str() + " base=" + Address(m[1]);
      const std::string count = CompleteCount(messages, i);
      add("module", module + (count.empty() ? " status=<no Complete line>" : " status=compared differences=" + count));
    } else if (std::regex_match(line, m, kDiff)) {
      add("diff", module + " address=" + Address(m[1]) + " file_offset=" + Address(m[3]) + " memory=" + m[2].str() +
                      " file=" + m[4].str());
    } else if (std::regex_match(line, m, kHook)) {
      const bool to = m[5].matched;
      add("hook", module + " address=0x" + m[1].str() + " function=" + m[2].str() + " changed=" + m[3].str() +
                      " kind=" + m[4].str() + " destination=" + (to ? "0x" + m[5].str() : "<missing>") +
                      " owner=" + (to ? m[6].str() : "<missing>"));
    } else if (std::regex_match(line, m, kZero)) {
      add("zero", module + " address=0x" + m[1].str() + " count=" + m[2].str());
    } else if (std::regex_match(line, m, kTable)) {
      add(m[1] == "Iat" ? "iat" : "eat", module + " address=0x" + m[2].str() + " function=" + m[3].str() +
                                             " destination=0x" + m[4].str() + " owner=" + m[5].str());
    } else if (std::regex_match(line, m, kRestored)) {
      const bool ok = m[1] == "Restored";
      const std::string target = m[3] == "import slot, "    ? "import_slot"
                                 : m[3] == "export entry, " ? "export_entry"
                                                            : "code";
      add("restored", "address=0x" + m[2].str() + " target=" + target + " length=" + m[4].str() +
                          " before=" + WithoutBlanks(m[5]) + " after=" + WithoutBlanks(m[6]) +
                          " written=" + (ok ? m[4].str() : m[7].str()) + " ok=" + (ok ? "true" : "false"));
    } else if (std::regex_match(line, m, kClosing)) {
      add("restore",
          "places=" + m[1].str() + " bytes=" + m[2].str() + " modules=" + m[3].str() + " failed=" + m[4].str());
    } else if (std::regex_match(line, m, kSummary)) {
      add("summary", "modules=" + m[1].str() + " with_changes=" + m[2].str() + " hooks=" + m[3].str() +
                         " outside=" + m[4].str() + " memory_regions=" + (m[5].matched ? m[5].str() : "<missing>"));
    } else if (std::regex_match(line, m, kMemory)) {
      add("memory", "address=0x" + m[1].str() + " size=" + std::to_string(std::stoul(m[2].str(), nullptr, 16)) +
                        " hooks=" + (m[3] == "no" ? "0" : m[3].str()));
    }
  }
  return expected;
}

// Keeps the records in file order, so matching the result with ElementsAreArray checks order and
// number as well as content.
std::vector<std::string> RecordsOf(const std::vector<JsonLine>& records, const std::string& kind,
                                   std::initializer_list<const char*> keys) {
  std::vector<std::string> fields;
  for (const JsonLine& record : records)
    if (record.Value("record") == kind) fields.push_back(Fields(record, keys));
  return fields;
}

class Report : public RestoreTest {};

TEST_F(Report, HoldsTheLogsFindingsOneForOne) {
  StartDebuggee(
      "--jump compress2 --poke uncompress+3 --push-ret inflate --eat crc32 "
      "--iat-own IsDebuggerPresent --iat-alloc OutputDebugStringA");
  AtTheDialog([&](ScriptedUser& user) {
    user.TickAllModules();
    PressRestore(user);
    SearchAllModules(user);
  });

  const std::vector<JsonLine> records = ReadReport(ReportPath());
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records.front().Value("record"), "start");
  EXPECT_EQ(records.back().Value("record"), "end");
  const std::set<std::string> kinds = {"start", "module",   "diff",    "hook",    "zero",   "iat",
                                       "eat",   "restored", "restore", "summary", "memory", "end"};
  const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})");
  for (const JsonLine& record : records) {
    const std::string kind = record.Value("record");
    EXPECT_EQ(kinds.count(kind), 1u) << "a record of kind " << kind;
    EXPECT_TRUE(std::regex_match(record.Value("time"), time)) << Fields(record, {"record", "time"});
    if (kind != "start" && kind != "end") {
      EXPECT_EQ(record.Value("pid"), std::to_string(host_.Debuggee().processId)) << kind;
    }
  }
  EXPECT_EQ(RecordsOf(records, "start", {"record"}).size(), 1u);
  EXPECT_EQ(RecordsOf(records, "end", {"record"}).size(), 1u);

  const std::vector<std::string> messages = Messages();
  Expected expected = FromLog(messages);
  for (const char* kind : {"module", "diff", "hook", "zero", "iat", "eat", "restored", "restore", "summary", "memory"})
    EXPECT_FALSE(expected[kind].empty()) << "the run gave no " << kind << " line";
  EXPECT_THAT(RecordsOf(records, "module", {"module", "base", "status", "differences"}),
              ElementsAreArray(expected["module"]));
  EXPECT_THAT(RecordsOf(records, "diff", {"module", "base", "address", "file_offset", "memory", "file"}),
              ElementsAreArray(expected["diff"]));
  EXPECT_THAT(
      RecordsOf(records, "hook", {"module", "base", "address", "function", "changed", "kind", "destination", "owner"}),
      ElementsAreArray(expected["hook"]));
  EXPECT_THAT(RecordsOf(records, "zero", {"module", "base", "address", "count"}), ElementsAreArray(expected["zero"]));
  for (const char* kind : {"iat", "eat"})
    EXPECT_THAT(RecordsOf(records, kind, {"module", "base", "address", "function", "destination", "owner"}),
                ElementsAreArray(expected[kind]))
        << kind;
  EXPECT_THAT(RecordsOf(records, "restored", {"address", "target", "length", "before", "after", "written", "ok"}),
              ElementsAreArray(expected["restored"]));
  EXPECT_THAT(RecordsOf(records, "restore", {"places", "bytes", "modules", "failed"}),
              ElementsAreArray(expected["restore"]));
  EXPECT_THAT(RecordsOf(records, "summary", {"modules", "with_changes", "hooks", "outside", "memory_regions"}),
              ElementsAreArray(expected["summary"]));
  EXPECT_THAT(RecordsOf(records, "memory", {"address", "size", "hooks"}), ElementsAreArray(expected["memory"]));

  // A place written back is about the module it lies in: the path of that module's file.
  std::map<std::string, std::string> pathOfBase;
  for (const JsonLine& record : records)
    if (record.Value("record") == "module") pathOfBase[record.Value("base")] = record.Value("module");
  for (const JsonLine& record : records) {
    if (record.Value("record") != "restored") continue;
    ASSERT_EQ(pathOfBase.count(record.Value("base")), 1u) << Fields(record, {"address", "base"});
    EXPECT_EQ(record.Value("module"), pathOfBase[record.Value("base")]) << Fields(record, {"address", "base"});
  }
}

// Paths in the ANSI code page with bytes above 0x7F, and with a quote (no file may have that
// name, so that module's file is not found): every record names its module byte for byte.
TEST_F(Report, NamesModulesByteForByte) {
  constexpr uint32_t kPid = 4321;
  constexpr uint32_t kBase = 0x10000000; // the builder's image base
  constexpr uint32_t kOtherBase = 0x20000000;
  const PeBuilder module = fixture::PlainModule();
  const std::vector<uint8_t> file = module.Build();
  std::vector<uint8_t> memory = module.Map(file);
  memory.at(0x1010) = Changed(memory.at(0x1010));
  host_.ScriptDisasm(kBase + 0x1010, {"CC", "INT3", ""});
  const std::string accented = workDir_ + "\\\xE9t\xE9 \xFF.dll";
  const std::string quoted = workDir_ + "\\qu\"ote.dll";
  fixture::WriteFile(accented, file);
  host_.UseScriptedProcess({kPid, {{accented, kBase, memory}, {quoted, kOtherBase, memory}}, {}});
  AtTheDialog([&](ScriptedUser& user) { SearchAllModules(user); });

  const std::map<std::string, std::string> pathOfBase = {{Text("0x%08X", kBase), Lower(accented)},
                                                         {Text("0x%08X", kOtherBase), Lower(quoted)}};
  const std::vector<std::string> messages = Messages();
  EXPECT_THAT(messages, Contains(Text("[pid: %d] [0x%X] ", kPid, kBase) + Lower(accented)));
  EXPECT_THAT(messages, Contains(Text("[pid: %d] [0x%X] ", kPid, kOtherBase) + Lower(quoted) + ", file open fail"));

  const std::vector<JsonLine> records = ReadReport(ReportPath());
  std::multiset<std::string> kinds;
  for (const JsonLine& record : records) {
    const auto path = pathOfBase.find(record.Value("base"));
    if (path == pathOfBase.end()) continue;
    kinds.insert(record.Value("record") + " " + path->first);
    EXPECT_EQ(record.Value("module"), path->second) << Fields(record, {"record", "base"});
  }
  const std::string base = Text("0x%08X", kBase);
  const std::string other = Text("0x%08X", kOtherBase);
  // The module's second section is code too.
  EXPECT_EQ(kinds, (std::multiset<std::string>{"module " + base, "diff " + base, "section " + base, "hook " + base,
                                               "module " + other}));
  EXPECT_THAT(RecordsOf(records, "hook", {"function"}),
              ElementsAreArray({std::string("function=\xE9t\xE9 \xFF.dll+0x1010")}));
  EXPECT_THAT(RecordsOf(records, "module", {"base", "status"}),
              ElementsAreArray({"base=" + base + " status=compared", "base=" + other + " status=file_unreadable"}));
}

// Section names are eight raw bytes: a name of control and high bytes leaves the log's line whole
// and in ASCII, and the records name the section byte for byte.
TEST_F(Report, NamesBinarySectionsByteForByte) {
  constexpr uint32_t kPid = 4321;
  constexpr uint32_t kBase = 0x10000000; // the builder's image base
  const std::string name =
      "\x01\xB0"
      "A\r\x7F\xFF\x81."; // eight bytes, a lead byte before a letter
  PeBuilder module = fixture::PlainModule();
  module.Section(1).name = name.c_str();
  const std::vector<uint8_t> file = module.Build();
  std::vector<uint8_t> memory = module.Map(file);
  memory.at(0x2010) = Changed(memory.at(0x2010));
  host_.ScriptDisasm(kBase + 0x2010, {"CC", "INT3", ""});
  const std::string path = workDir_ + "\\binary.dll";
  fixture::WriteFile(path, file);
  host_.UseScriptedProcess({kPid, {{path, kBase, memory}}, {}});
  AtTheDialog([&](ScriptedUser& user) { SearchHook(user, "binary.dll"); });

  const std::vector<std::string> messages = Messages();
  EXPECT_THAT(messages, Contains(SectionLine("??A????.", kBase + 0x2000, 0x100 - 8)));
  for (const std::string& message : messages)
    EXPECT_TRUE(std::all_of(message.begin(), message.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) << message;
  const std::vector<JsonLine> records = ReadReport(ReportPath());
  EXPECT_THAT(RecordsOf(records, "section", {"section", "compared"}),
              ElementsAreArray({"section=" + name + " compared=true"}));
  EXPECT_THAT(RecordsOf(records, "diff", {"section", "address"}),
              ElementsAreArray({"section=" + name + Text(" address=0x%08X", kBase + 0x2010)}));
}

} // namespace
