#include "log_test_support.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>

namespace {

const std::string kRule(75, '=');
const std::regex kStartLine(
    "============       Log Start: (\\d{4}, \\d\\d, \\d\\d - \\d\\d:\\d\\d:\\d\\d:\\d{3})     =============");
const std::string kBlankLine = "============" + std::string(50, ' ') + "=============";
const std::regex kRevisionLine(
    "============    Revision \\[(\\d{3})\\]\\. Build: [A-Z][a-z]{2} [ \\d]\\d \\d{4}, \\d\\d:\\d\\d:\\d\\d  =============");
const std::regex kEndLine(
    "============        Log End: (\\d{4}, \\d\\d, \\d\\d - \\d\\d:\\d\\d:\\d\\d:\\d{3})      =============");
const std::regex kMessageLine("(\\d\\d:\\d\\d:\\d\\d:\\d{3})     ([^\r\n]*)");

std::vector<std::string> SplitLines(const std::string& content, std::string* rest) {
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t end; (end = content.find("\r\n", begin)) != std::string::npos; begin = end + 2)
    lines.push_back(content.substr(begin, end - begin));
  *rest = content.substr(begin);
  return lines;
}

} // namespace

void TempFolderTest::SetUp() {
  char buffer[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryA(sizeof buffer, buffer), 0u);
  previous_ = buffer;
  char temp[MAX_PATH];
  ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
  for (unsigned attempt = 0; folder_.empty() && attempt < 1000; ++attempt) {
    snprintf(buffer, sizeof buffer, "%sdwlog-%lu-%u", temp, GetCurrentProcessId(), attempt);
    if (CreateDirectoryA(buffer, nullptr)) folder_ = buffer;
  }
  ASSERT_FALSE(folder_.empty());
  ASSERT_TRUE(SetCurrentDirectoryA(folder_.c_str()));
}

void TempFolderTest::TearDown() {
  SetCurrentDirectoryA(previous_.c_str());
  if (folder_.empty()) return;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder_ + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do DeleteFileA((folder_ + "\\" + found.cFileName).c_str());
    while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(folder_.c_str());
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

size_t CountFiles(const std::string& folder) {
  size_t count = 0;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do count += (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  while (FindNextFileA(search, &found));
  FindClose(search);
  return count;
}

std::vector<LogEntry> ParseLog(const std::string& content) {
  std::string rest;
  std::vector<std::string> lines = SplitLines(content, &rest);
  std::vector<LogEntry> entries;
  std::smatch stamp, revision, message;
  for (size_t i = 0; i < lines.size();) {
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
  if (!rest.empty()) entries.push_back({LogEntry::kBroken, "", rest});
  return entries;
}

std::vector<LogEntry::Kind> Kinds(const std::vector<LogEntry>& entries) {
  std::vector<LogEntry::Kind> kinds;
  for (const LogEntry& entry : entries) kinds.push_back(entry.kind);
  return kinds;
}
