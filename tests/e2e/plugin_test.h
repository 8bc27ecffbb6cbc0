// The fixture of the end-to-end tests: a fresh stand-in host with the plug-in loaded anew, working
// in a current directory of the test's own, where the plug-in's log goes.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "standin_host.h"
#include "tests/support/log_reader.h"

namespace standin {

inline bool operator==(const HostLogLine& a, const HostLogLine& b) {
  return a.address == b.address && a.highlight == b.highlight && a.text == b.text;
}

inline std::ostream& operator<<(std::ostream& out, const HostLogLine& line) {
  return out << "{" << line.address << ", " << line.highlight << ", \"" << line.text << "\"}";
}

} // namespace standin

// What the scan tests share: the CPU pane's menu origin, which opens the dialog; how long a scan
// may take; the box that ends a scan.
constexpr int kOriginDisasm = 31;
constexpr DWORD kScanTimeoutMs = 120000;
constexpr char kDoneText[] = "Done. Check Driftwarden.log !";
constexpr char kDoneCaption[] = "scanning...";

class PluginTest : public ::testing::Test {
protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name)
      if (c == '/') c = '_';
    CreateDirectoryA(E2E_WORK_DIR, nullptr);
    workDir_ = std::string(E2E_WORK_DIR) + "\\" + name;
    CreateDirectoryA(workDir_.c_str(), nullptr);
    DeleteFileA(LogPath().c_str());
    ASSERT_TRUE(SetCurrentDirectoryA(workDir_.c_str())) << workDir_;
    host_.LoadPlugin(PLUGIN_DLL);
  }

  void TearDown() override { EXPECT_THAT(host_.Failures(), ::testing::IsEmpty()); }

  std::string LogPath() const { return workDir_ + "\\Driftwarden.log"; }
  bool LogExists() const { return GetFileAttributesA(LogPath().c_str()) != INVALID_FILE_ATTRIBUTES; }
  std::string LogText() const { return ReadFileText(LogPath()); }

  // The lines the scans added to the log window: those between the plug-in's two greeting lines and
  // its closing line.
  std::vector<standin::HostLogLine> ScanLinesInTheLogWindow() const {
    const std::vector<standin::HostLogLine> window = host_.HostLog();
    if (window.size() < 3) {
      ADD_FAILURE() << "the log window lacks the greeting or the closing lines";
      return {};
    }
    return {window.begin() + 2, window.end() - 1};
  }

  standin::Host host_;
  std::string workDir_;
};
