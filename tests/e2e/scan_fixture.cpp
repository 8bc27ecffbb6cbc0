/*
 * Prepares a debuggee with known in-memory patches and builds the log lines and summary a scan of
 * it should give. UseDebuggee, which SetUp calls, fills pid_ and modules_; ModuleLine, Zlib and
 * the checks built on them read that state, so it must run first. The free functions need no
 * fixture: they cut one module's messages out of a log and prepare folders, program copies and
 * status lines for given paths.
 */
#include "scan_fixture.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <regex>
#include <stdexcept>

namespace {

std::string Lower(std::string text) {
  // std::tolower is undefined for negative values, which a plain char above 0x7F can be, hence the
  // cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

const std::regex kModuleStart("\\[pid: \\d+\\] \\[0x[0-9A-F]+\\] .*");

} // namespace

void ScanTest::SetUp() {
  PluginTest::SetUp();
  // A failed ASSERT in the base SetUp returns from that function alone, so without this check the
  // debuggee would be started on a broken set-up.
  if (HasFatalFailure()) return;
  UseDebuggee(std::string(TEST_DEBUGGEE) + kPatchFlags);
}

void ScanTest::UseDebuggee(const std::string& commandLine) {
  host_.StartDebuggee(commandLine);
  pid_ = host_.Debuggee().processId;
  modules_ = ModulesOf(pid_);
  ASSERT_GE(modules_.size(), 2u) << "the debuggee's modules cannot be listed";
  ASSERT_NE(modules_.front().path.find("test_debuggee.exe"), std::string::npos) << modules_.front().path;
}

std::string ScanTest::ModuleLine(const SnapshotModule& module) const {
  char head[64];
  std::snprintf(head, sizeof head, "[pid: %u] [0x%X] ", static_cast<unsigned>(pid_), module.base);
  return head + Lower(module.path);
}

// The reference points into modules_, so the next UseDebuggee call invalidates it.
const SnapshotModule& ScanTest::Zlib() const {
  uint32_t base = host_.Debuggee().moduleBase;
  auto zlib = std::find_if(modules_.begin(), modules_.end(), [&](const SnapshotModule& m) { return m.base == base; });
  if (zlib == modules_.end()) throw std::runtime_error("zlib1.dll is not among the debuggee's modules");
  return *zlib;
}

PatchFindings ScanTest::ZlibFindings() const { return ExpectPatchFindings(host_.Debuggee()); }

void ScanTest::ExpectZlibFindings(const std::vector<std::string>& messages) const {
  ASSERT_EQ(host_.Debuggee().patches.size(), 2u);
  std::vector<std::string> expected = ZlibFindings().Lines();
  expected.insert(expected.begin(), ModuleLine(Zlib()));
  EXPECT_THAT(messages, ::testing::ElementsAreArray(expected));
}

std::string ScanTest::ScanSummary(size_t compared, bool zlibCompared) const {
  if (!zlibCompared) return SummaryLine(static_cast<uint32_t>(compared), 0, 0, 0);
  const PatchFindings zlib = ZlibFindings();
  return SummaryLine(static_cast<uint32_t>(compared), 1, zlib.hooks, zlib.outside);
}

std::vector<std::string> MessagesOfModule(const std::vector<std::string>& messages, const std::string& moduleLine) {
  auto first = std::find_if(messages.begin(), messages.end(),
                            [&](const std::string& m) { return StartsWith(m, moduleLine); });
  if (first == messages.end()) return {};
  // The search begins one past the module's own line, which has the form of a module start itself
  // and would end the range at once.
  auto next = std::find_if(first + 1, messages.end(), [](const std::string& m) {
    return std::regex_match(m, kModuleStart) || StartsWith(m, "Memory - ") || StartsWith(m, "Summary - ");
  });
  return {first, next};
}

std::string MakeFolderOfLength(const std::string& parent, size_t length) {
  if (length < parent.size() + 2) throw std::invalid_argument("no room for a folder below " + parent);
  std::string folder = parent;
  while (folder.size() < length) {
    // With 52 characters missing, room is 51: a name of 50 would leave one character over, so 49
    // is taken, and the next round adds a separator and one 'd'.
    size_t room = length - folder.size() - 1; // for the next name
    // A single character left could not hold "\\" and a name.
    size_t name = room <= 50 ? room : room == 51 ? 49 : 50;
    folder += "\\" + std::string(name, 'd');
    CreateDirectoryA(folder.c_str(), nullptr);
  }
  return folder;
}

std::string CopyDebuggee(const std::string& folder) {
  const std::string program = "test_debuggee.exe";
  const std::string source(TEST_DEBUGGEE);
  const std::string sourceFolder = source.substr(0, source.size() - program.size());
  for (const std::string& file : {program, std::string("zlib1.dll")}) {
    if (!CopyFileA((sourceFolder + file).c_str(), (folder + "\\" + file).c_str(), FALSE))
      throw std::runtime_error("cannot copy " + file + " to " + folder);
  }
  return folder + "\\" + program;
}

std::string StatusLine(size_t k, size_t count, const std::string& path) {
  constexpr size_t kRoom = 259;
  std::string line = "[" + std::to_string(k) + "/" + std::to_string(count) + "] ";
  if (line.size() + path.size() <= kRoom) return line + path;
  // The path keeps its end, where the file name is: "[1/2] " takes 6 characters and the dots 3, so
  // the last 250 characters of a longer path fill the 259.
  return line + "..." + path.substr(path.size() - (kRoom - line.size() - 3));
}
