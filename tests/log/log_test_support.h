// Fixture and readers shared by the log tests that touch real files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Each test runs in a fresh folder under the system's temp path, made the current directory.
class TempFolderTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // The log Open builds for the name "Driftwarden" in the fresh folder.
  std::string LogPath() const { return folder_ + "\\Driftwarden.log"; }

  std::string folder_; // no trailing backslash
  std::string previous_;
};

bool FileExists(const std::string& path);
std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);
size_t CountFiles(const std::string& folder);

// A log file cut into its banners and lines; anything that is neither is kBroken.
struct LogEntry {
  enum Kind { kStart, kEnd, kLine, kBroken } kind;
  std::string stamp; // banner: "yyyy, mm, dd - hh:mm:ss:mmm"; line: "hh:mm:ss:mmm"
  std::string text;  // start banner: the revision digits; line: the message; broken: the line
};
std::vector<LogEntry> ParseLog(const std::string& content);
std::vector<LogEntry::Kind> Kinds(const std::vector<LogEntry>& entries);
