/*
 * Reads a log's text back into entries and checks its form. ParseLog cuts the text at CR LF and
 * sorts the lines into start banners, end banners, stamped messages and broken lines; the other
 * queries are built on its entries. The check has two levels: ParseLog looks only at banners and
 * stamps, while BrokenLines also holds each message's text against the list of known forms.
 */
#include "tests/support/log_reader.h"

#include <fstream>
#include <iterator>
#include <regex>

namespace {

const std::string kRule(75, '=');
const std::regex kStartLine(
    "============       Log Start: (\\d{4}, \\d\\d, \\d\\d - \\d\\d:\\d\\d:\\d\\d:\\d{3})     =============");
// 12 + 50 + 13 characters, the same 75 as the rule.
const std::string kBlankLine = "============" + std::string(50, ' ') + "=============";
// The day may be padded with a blank, as in "Jan  5 2024".
const std::regex kRevisionLine(
    "============    Revision \\[(\\d{3})\\]\\. Build: [A-Z][a-z]{2} [ \\d]\\d \\d{4}, \\d\\d:\\d\\d:\\d\\d  "
    "=============");
const std::regex kEndLine(
    "============        Log End: (\\d{4}, \\d\\d, \\d\\d - \\d\\d:\\d\\d:\\d\\d:\\d{3})      =============");
// The text may be empty but holds no lone CR or LF, so a line ended by only one of them does not
// match.
const std::regex kMessageLine("(\\d\\d:\\d\\d:\\d\\d:\\d{3})     ([^\r\n]*)");
// Matched against the whole text, so a message in a new form is reported by BrokenLines until its
// pattern is added here.
const std::regex kMessageForms(
    "\\[pid: \\d+\\] \\[0x[0-9A-F]+\\] .+"
    "|Diff - \\[0x[0-9A-F]+\\] Mem: [0-9A-F]{2} : \\[0x[0-9A-F]+\\] File: [0-9A-F]{2} - .*"
    "|  not yet in the debugger's module list, compared from the process's own list"
    "|Complete: \\d+ byte diff"
    "|\\[section .{0,8}\\] \\[0x[0-9A-F]{8}\\] .+"
    "|Hook - \\[0x[0-9A-F]{8}\\] \\S+ \\(\\d+ bytes?\\) "
    "(JMP|CALL|JMP \\[ptr\\]|PUSH/RETN|MOV/JMP reg|MOV/CALL reg|INT3|RETN|patch)( -> \\[0x[0-9A-F]{8}\\] .+)?"
    "|Zero - \\[0x[0-9A-F]{8}\\] \\d+ changed bytes? where one side is 0, first here"
    "|Iat - .+"
    "|Eat - .+"
    "|Summary - \\d+ modules? compared, \\d+ with changes, \\d+ hooks?, \\d+ outside every module"
    "(, \\d+ memory regions? outside every module)?"
    "|Memory - .+"
    "|Packing, skip"
    "|too many diff !! compare stop\\."
    "|Xor - \\[0x[0-9A-F]+\\] .*"
    "|\\[.*\\] pid: \\d+, Base: [0-9A-F]+"
    "|CreateProcess fail, .*"
    "|-\\.- DoCompareInside Exception, code: [0-9a-f]{8}, addr: [0-9a-f]{8}");
// Finds two messages run together: "12:00:00:000     a12:00:00:001     b" passes as one message
// line, but its text carries a second stamp.
const std::regex kStampInside(".*\\d\\d:\\d\\d:\\d\\d:\\d{3} {5}.*");

// The content cut at CR LF; *rest is what follows the last one.
std::vector<std::string> SplitLines(const std::string& content, std::string* rest) {
  // "a\r\nb" gives the line "a" and the rest "b"; text ending in CR LF leaves the rest empty.
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t end; (end = content.find("\r\n", begin)) != std::string::npos; begin = end + 2)
    lines.push_back(content.substr(begin, end - begin));
  *rest = content.substr(begin);
  return lines;
}

} // namespace

std::string ReadFileText(const std::string& path) {
  // Binary mode keeps CR LF as it is on disk, which the line cutting relies on. A file that cannot
  // be opened reads as empty.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<LogEntry> ParseLog(const std::string& content) {
  std::string rest;
  std::vector<std::string> lines = SplitLines(content, &rest);
  std::vector<LogEntry> entries;
  std::smatch stamp, revision, message;
  for (size_t i = 0; i < lines.size();) {
    // The length test comes first so that lines[i + 5] exists. A banner counts only when complete;
    // otherwise its rule falls through to the broken lines, and the parse tries again one line
    // further on.
    if (i + 6 <= lines.size() && lines[i] == kRule && std::regex_match(lines[i + 1], stamp, kStartLine) &&
        lines[i + 2] == kBlankLine && std::regex_match(lines[i + 3], revision, kRevisionLine) &&
        lines[i + 4] == kRule && lines[i + 5].empty()) {
      entries.push_back({LogEntry::kStart, stamp[1], revision[1]});
      i += 6;
    } else if (i + 3 <= lines.size() && lines[i] == kRule && std::regex_match(lines[i + 1], stamp, kEndLine) &&
               lines[i + 2] == kRule) {
      entries.push_back({LogEntry::kEnd, stamp[1], ""});
      i += 3;
    } else if (std::regex_match(lines[i], message, kMessageLine)) {
      entries.push_back({LogEntry::kLine, message[1], message[2]});
      i += 1;
    } else {
      entries.push_back({LogEntry::kBroken, "", lines[i]});
      i += 1;
    }
  }
  // A last line without its CR LF is broken even if its text would match a message.
  if (!rest.empty()) entries.push_back({LogEntry::kBroken, "", rest});
  return entries;
}

std::vector<LogEntry::Kind> Kinds(const std::vector<LogEntry>& entries) {
  std::vector<LogEntry::Kind> kinds;
  for (const LogEntry& entry : entries) kinds.push_back(entry.kind);
  return kinds;
}

std::vector<std::string> LogMessages(const std::string& content) {
  std::vector<std::string> messages;
  for (const LogEntry& entry : ParseLog(content))
    if (entry.kind == LogEntry::kLine) messages.push_back(entry.text);
  return messages;
}

std::vector<std::string> BrokenLines(const std::string& content) {
  std::vector<std::string> broken;
  for (const LogEntry& entry : ParseLog(content)) {
    if (entry.kind == LogEntry::kBroken)
      broken.push_back(entry.text);
    else if (entry.kind == LogEntry::kLine &&
             (!std::regex_match(entry.text, kMessageForms) || std::regex_match(entry.text, kStampInside)))
      broken.push_back(entry.stamp + "     " + entry.text);
  }
  return broken;
}

bool EndsWithEndBanner(const std::string& content) {
  const std::vector<LogEntry> entries = ParseLog(content);
  // Anything after the banner, even an unfinished line, becomes a later entry and makes this
  // false, as does an empty log.
  return !entries.empty() && entries.back().kind == LogEntry::kEnd;
}
