// The scan log as the tests read it back: its banners, its time-stamped lines and their messages,
// and the lines that are not whole. The forms of the banners and of the messages the plug-in
// writes are here, once.
#pragma once

#include <string>
#include <vector>

// The file's bytes; empty when it cannot be read.
std::string ReadFileText(const std::string& path);

// A log cut into its banners and lines; anything that is neither is kBroken, a last piece without
// its CR LF included.
struct LogEntry {
  enum Kind { kStart, kEnd, kLine, kBroken } kind;
  std::string stamp; // banner: "yyyy, mm, dd - hh:mm:ss:mmm"; line: "hh:mm:ss:mmm"
  std::string text;  // start banner: the revision digits; line: the message; broken: the line
};
std::vector<LogEntry> ParseLog(const std::string& content);
std::vector<LogEntry::Kind> Kinds(const std::vector<LogEntry>& entries);

// The messages of the time-stamped lines, in order, without their stamps.
std::vector<std::string> LogMessages(const std::string& content);

// The broken entries, and the time-stamped lines whose message is not one of a form the plug-in
// writes or holds another stamp: what two writers mixing their lines would leave.
std::vector<std::string> BrokenLines(const std::string& content);

// True when the log ends with an end banner and nothing after it.
bool EndsWithEndBanner(const std::string& content);
