/*
 * Splits a scan log into lines and judges them by regular expressions. LogMessages and BrokenLines
 * share the splitting and the pattern for a time-stamped line, but the first passes over lines
 * that do not fit while the second collects them. No state is kept between calls apart from
 * constant patterns.
 */
#include "scan_log.h"

#include <regex>

namespace {

const std::regex kStamped("(\\d\\d:\\d\\d:\\d\\d:\\d{3}) {5}(.*)");
const std::regex kBanner("=+( .*=+)?");
const std::regex kMessageForms(
    "\\[pid: \\d+\\] \\[0x[0-9A-F]+\\] .+"
    "|Diff - \\[0x[0-9A-F]+\\] Mem: [0-9A-F]{2} : \\[0x[0-9A-F]+\\] File: [0-9A-F]{2} - .*"
    "|Complete: \\d+ byte diff"
    "|\\[section .{0,8}\\] \\[0x[0-9A-F]{8}\\] .+"
    "|Hook - \\[0x[0-9A-F]{8}\\] \\S+ \\(\\d+ bytes?\\) "
    "(JMP|CALL|JMP \\[ptr\\]|PUSH/RETN|MOV/JMP reg|MOV/CALL reg|INT3|RETN|patch)( -> \\[0x[0-9A-F]{8}\\] .+)?"
    "|Zero - \\[0x[0-9A-F]{8}\\] \\d+ changed bytes? where one side is 0, first here"
    "|Iat - .+"
    "|Eat - .+"
    "|Summary - \\d+ modules? compared, \\d+ with changes, \\d+ hooks?, \\d+ outside every module"
    "|Packing, skip"
    "|too many diff !! compare stop\\."
    "|Xor - \\[0x[0-9A-F]+\\] .*"
    "|\\[.*\\] pid: \\d+, Base: [0-9A-F]+"
    "|CreateProcess fail, .*"
    "|-\\.- DoCompareInside Exception, code: [0-9a-f]{8}, addr: [0-9a-f]{8}");
// Several message forms end in a wildcard that would swallow a second stamped line run into the
// first, so a stamp within the message is looked for separately.
const std::regex kStampInside(".*\\d\\d:\\d\\d:\\d\\d:\\d{3} {5}.*");

// The text cut at CR LF; a last piece without its CR LF is kept as a line of its own.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  // Text that ends in CR LF adds no empty last line, while "a\r\n\r\nb" gives "a", "" and "b".
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

} // namespace

std::vector<std::string> LogMessages(const std::string& text) {
  std::vector<std::string> messages;
  std::smatch parts;
  for (const std::string& line : Lines(text))
    if (std::regex_match(line, parts, kStamped)) messages.push_back(parts[2]);
  return messages;
}

std::vector<std::string> BrokenLines(const std::string& text) {
  std::vector<std::string> broken;
  // Lines drops the line ends, so whether the last line was finished has to be read from the text
  // itself; an unfinished one counts as broken even if its message is well formed.
  bool endsWithLineEnd = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
  std::vector<std::string> lines = Lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    std::smatch parts;
    bool whole;
    if (i + 1 == lines.size() && !endsWithLineEnd)
      whole = false;
    else if (line.empty() || std::regex_match(line, kBanner))
      whole = true;
    else if (std::regex_match(line, parts, kStamped)) {
      std::string message = parts[2];
      whole = std::regex_match(message, kMessageForms) && !std::regex_match(message, kStampInside);
    } else
      whole = false;
    if (!whole) broken.push_back(line);
  }
  return broken;
}

bool EndsWithEndBanner(const std::string& text) {
  static const std::regex endBanner("={75}\r\n"
                                    "={12} {8}Log End: \\d{4}, \\d\\d, \\d\\d - \\d\\d:\\d\\d:\\d\\d:\\d{3} {6}={13}\r\n"
                                    "={75}\r\n$");
  // A search rather than a full match, so that the log before the banner may hold anything.
  return std::regex_search(text, endBanner);
}
