// The fixture and file helpers of the log tests that touch real files.
#pragma once

#include <gtest/gtest.h>

#include <string>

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
void WriteFileText(const std::string& path, const std::string& text);
size_t CountFiles(const std::string& folder);
