// A log or a report that cannot be written, through the stand-in host: the scans run, and each
// tells the user once, in the debugger's log window and in its final box, which file lacks its
// lines and why, while the other file is written as ever. What counts is what became of the
// scan's own lines: a file that could not be opened when the plug-in started, writes that fail
// later, or a file made read-only once it was open, whose handle still writes.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>

#include "tests/e2e/fixtures/compare_fixture.h"
#include "tests/e2e/helpers/expected_findings.h"
#include "tests/e2e/helpers/module_files.h"
#include "tests/standin/program/dialog_steps.h"
#include "tests/support/json_check.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using standin::ScriptedUser;

constexpr uint32_t kPid = 4321;
constexpr uint32_t kBase = 0x10000000; // the builder's image base
constexpr char kModule[] = "plain.dll";
constexpr char kNotWrittenHead[] = "Not written - ";
constexpr char kDoneNotWrittenText[] = "Done. Driftwarden.log could not be written:";
constexpr DWORD kUnixCommandTimeoutMs = 10000;

// ---- the Unix host under Wine ----

// The Unix path of a path of this process.
std::string UnixPath(const std::string& path) {
  using ToUnix = char*(CDECL*)(const wchar_t*);
  auto toUnix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (toUnix == nullptr) throw std::runtime_error("not under Wine: no Unix path for " + path);
  wchar_t wide[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH) == 0) throw std::runtime_error(path);
  char* unix = toUnix(wide);
  if (unix == nullptr) throw std::runtime_error("no Unix path for " + path);
  const std::string result = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

// Runs command in a shell of the Unix system that Wine runs on; true when it exits with 0. Wine
// gives no handle that waits for a Unix program, so the shell leaves the command's exit status in
// a file, beside path, which this waits for.
bool RunOnUnix(const std::string& command, const std::string& path) {
  const std::string status = path + ".status";
  DeleteFileA(status.c_str());
  std::string commandLine = "/bin/sh -c \"" + command + "; echo $? > '" + UnixPath(status) + "'\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessA("Z:\\bin\\sh", &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
    throw std::runtime_error("cannot run " + commandLine);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  std::string text;
  for (DWORD start = GetTickCount(); GetTickCount() - start < kUnixCommandTimeoutMs; Sleep(10)) {
    std::ifstream file(status, std::ios::binary);
    if (std::getline(file, text)) break;
  }
  DeleteFileA(status.c_str());
  return text == "0";
}

// The Unix path of path, quoted for the shell.
std::string Quoted(const std::string& path) { return "'" + UnixPath(path) + "'"; }

// The system's error when path is opened as the log opens its files; 0 when it opens.
DWORD OpenError(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA | GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return error;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A file nobody may write: read-only as Windows marks it and, since the tests run under Wine as
// root, whom no mode bit stops, immutable on the Unix side as well. Made writable again at the end,
// and at the start, should a test that ended early have left it so.
class ReadOnlyFile {
public:
  ReadOnlyFile(const std::string& path, const std::string& text) : path_(path) {
    MakeWritable();
    std::ofstream(path_, std::ios::binary) << text;
    SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_READONLY);
    if (!RunOnUnix("chattr +i " + Quoted(path_), path_)) throw std::runtime_error("cannot make immutable: " + path_);
  }
  ~ReadOnlyFile() { MakeWritable(); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  void MakeWritable() const {
    if (!Exists(path_)) return;
    RunOnUnix("chattr -i " + Quoted(path_), path_);
    SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
  }

private:
  std::string path_;
};

// A file on a full disk: every write to it fails, as Linux's /dev/full makes them, which it
// stands for. Removed at the end, and at the start, should a test that ended early have left it.
class FullDiskFile {
public:
  explicit FullDiskFile(const std::string& path) : path_(path) {
    if (!RunOnUnix("ln -sf /dev/full " + Quoted(path_), path_)) throw std::runtime_error("cannot make " + path_);
  }
  ~FullDiskFile() { RunOnUnix("rm -f " + Quoted(path_), path_); }
  FullDiskFile(const FullDiskFile&) = delete;
  FullDiskFile& operator=(const FullDiskFile&) = delete;

private:
  std::string path_;
};

// ---- what the tests expect ----

std::string Escaped(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// The system's text of an error as the plug-in shows it: without its line end.
std::string SystemText(DWORD error) {
  char text[256] = "";
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                sizeof text, nullptr);
  while (length > 0 && std::strchr("\r\n ", text[length - 1]) != nullptr) --length;
  return std::string(text, length);
}

// How a file was not written: which one, and the error.
struct Loss {
  const char* unit; // "lines" (the log) or "records" (the report)
  std::string path;
  bool opened; // the file opened, and writes failed
  DWORD error;

  // The line that tells it, as a pattern: every one of the scan's lines or records lost, and
  // at least one; the count is the pattern's group-th.
  std::string Pattern(int group = 1) const {
    return Escaped(kNotWrittenHead + path) + Text(": ([1-9][0-9]*) of \\%d ", group) + unit + " of this scan, " +
           (opened ? "a write failed" : "the file could not be opened") + ": " + Escaped(SystemText(error)) +
           Text(" \\(error %lu\\)", error);
  }
};

// The report's records, as the strict reader reads them; their kinds in order.
std::vector<std::string> RecordKinds(const std::string& path) {
  std::vector<std::string> kinds;
  std::ifstream report(path, std::ios::binary);
  for (std::string line; std::getline(report, line);) {
    const JsonLine record = ReadRecordLine(line + "\n");
    kinds.push_back(record.error.empty() ? record.Value("record") : "<" + record.error + ">");
  }
  return kinds;
}

bool IsNotWrittenLine(const std::string& text) {
  return text.compare(0, sizeof kNotWrittenHead - 1, kNotWrittenHead) == 0;
}

// ---- the cases ----

enum class Unwritable {
  ReadOnlyFile, // a read-only file of that name
  Folder,       // a folder of that name
  FullDisk,     // a file every write to which fails: the disk is full
  MadeReadOnly, // made read-only once the plug-in had opened it
};

struct NotWrittenCase {
  const char* name;
  bool report; // the report is the unwritable file; else the log
  Unwritable how;
};

void PrintTo(const NotWrittenCase& c, std::ostream* out) { *out << c.name; }

class NotWrittenTest : public CompareTest {
protected:
  void SetUp() override {
    CompareTest::SetUp();
    DeleteFileA(ReportPath().c_str());
    RemoveDirectoryA(LogPath().c_str());
    RemoveDirectoryA(ReportPath().c_str());
  }

  std::string ReportPath() const { return workDir_ + "\\Driftwarden.jsonl"; }

  // A process with one module, with one changed byte: a one-module search and an all-modules
  // search of it, two scans that each end with their box.
  void Scan(const std::function<void()>& onceOpened) {
    PeBuilder module = fixture::PlainModule();
    const std::vector<uint8_t> file = module.Build();
    std::vector<uint8_t> memory = module.Map(file);
    memory.at(0x1010) = Changed(memory.at(0x1010));
    host_.ScriptDisasm(kBase + 0x1010, {"CC", "INT3", ""});
    fixture::WriteFile(workDir_ + "\\" + kModule, file);
    host_.UseScriptedProcess({kPid, {{workDir_ + "\\" + kModule, kBase, memory}}, {}});
    ASSERT_EQ(host_.InitPlugin(110), 0);
    onceOpened();
    standin::RunDialogScript(host_, kOriginDisasm, [&](ScriptedUser& user) {
      SearchHook(user, kModule);
      SearchAllModules(user);
      user.PressEscape();
    });
    host_.ClosePlugin();
  }

  // The plug-in's lines in the log window that say what was not written.
  std::vector<std::string> NotWrittenInTheLogWindow() const {
    std::vector<std::string> lines;
    for (const standin::HostLogLine& line : ScanLinesInTheLogWindow()) {
      if (!IsNotWrittenLine(line.text)) continue;
      EXPECT_EQ(line.address, 0u) << line.text;
      EXPECT_EQ(line.highlight, 1) << line.text;
      lines.push_back(line.text);
    }
    return lines;
  }
};

class NotWritten : public NotWrittenTest, public ::testing::WithParamInterface<NotWrittenCase> {
protected:
  std::string UnwritablePath() const { return GetParam().report ? ReportPath() : LogPath(); }
};

TEST_P(NotWritten, EachScanTellsOnceWhichFileLacksItsLinesAndWhy) {
  const NotWrittenCase& c = GetParam();
  const std::string path = UnwritablePath();
  const std::string earlier = "what an earlier program left\r\n";
  std::optional<ReadOnlyFile> readOnly;
  std::optional<FullDiskFile> fullDisk;
  switch (c.how) {
  case Unwritable::ReadOnlyFile: readOnly.emplace(path, earlier); break;
  case Unwritable::Folder: ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path; break;
  case Unwritable::FullDisk: fullDisk.emplace(path); break;
  case Unwritable::MadeReadOnly: break;
  }
  const DWORD error = OpenError(path);
  if (c.how == Unwritable::ReadOnlyFile || c.how == Unwritable::Folder)
    ASSERT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << path << " can be opened";
  else
    ASSERT_EQ(error, 0u) << path << " cannot be opened";

  Scan([&] {
    if (c.how == Unwritable::MadeReadOnly) {
      ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    }
  });
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);

  // What the user is told: one line in the log window and, when the log lacks lines, the box.
  const std::vector<std::string> window = NotWrittenInTheLogWindow();
  const std::vector<standin::BoxRecord> boxes = host_.Boxes();
  ASSERT_EQ(boxes.size(), 2u) << "one box a scan";
  if (c.how == Unwritable::MadeReadOnly) {
    // The log's handle was open before: it writes on, and nothing is lost.
    EXPECT_THAT(window, IsEmpty());
    for (const standin::BoxRecord& box : boxes) EXPECT_EQ(box.text, kDoneText);
  } else {
    const Loss loss{c.report ? "records" : "lines", path, c.how == Unwritable::FullDisk,
                    c.how == Unwritable::FullDisk ? static_cast<DWORD>(ERROR_DISK_FULL) : error};
    const std::regex line(loss.Pattern());
    ASSERT_EQ(window.size(), 2u) << "one line a scan";
    for (const std::string& text : window) EXPECT_TRUE(std::regex_match(text, line)) << text << "\n" << loss.Pattern();
    for (const standin::BoxRecord& box : boxes) {
      EXPECT_EQ(box.caption, kDoneCaption);
      if (c.report)
        EXPECT_EQ(box.text, kDoneText) << "the log was written";
      else
        EXPECT_TRUE(
            std::regex_match(box.text, std::regex(Escaped(std::string(kDoneNotWrittenText) + "\n\n") + loss.Pattern())))
            << box.text;
    }
  }

  // The other file is written as ever; the report's loss is told in the log too.
  if (c.report || c.how == Unwritable::MadeReadOnly) {
    const std::vector<std::string> messages = Messages();
    const std::string moduleLine = Text("[pid: %d] [0x%X] %s", kPid, kBase, Lower(workDir_ + "\\" + kModule).c_str());
    std::vector<std::string> outline;
    for (const std::string& message : messages)
      if (message == moduleLine || message.compare(0, 9, "Complete:") == 0 || message.compare(0, 9, "Summary -") == 0 ||
          IsNotWrittenLine(message))
        outline.push_back(IsNotWrittenLine(message) ? kNotWrittenHead : message);
    std::vector<std::string> expected = {moduleLine, "Complete: 1 byte diff"};
    if (c.report) expected.push_back(kNotWrittenHead);
    expected.insert(expected.end(), {moduleLine, "Complete: 1 byte diff", SummaryLine(1, 1, 1, 0)});
    if (c.report) expected.push_back(kNotWrittenHead);
    EXPECT_THAT(outline, ElementsAreArray(expected));
    for (const std::string& message : messages) {
      if (IsNotWrittenLine(message)) {
        EXPECT_THAT(window, ::testing::Contains(message));
      }
    }
  }
  if (!c.report || c.how == Unwritable::MadeReadOnly) {
    const std::vector<std::string> kinds = RecordKinds(ReportPath());
    ASSERT_GE(kinds.size(), 2u);
    EXPECT_EQ(kinds.front(), "start");
    EXPECT_EQ(kinds.back(), "end");
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "module"), 2) << "one a scan";
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "summary"), 1);
  }
  // What was there is left as it was.
  if (c.how == Unwritable::ReadOnlyFile) {
    readOnly.reset();
    EXPECT_EQ(ReadFileText(path), earlier);
  }
  if (c.how == Unwritable::Folder) {
    EXPECT_TRUE(RemoveDirectoryA(path.c_str())) << "something was made in " << path;
  }
}

// In a folder where nobody makes a file, neither file is written: the box tells of both.
TEST_F(NotWrittenTest, BothFilesLostAreToldInOneBox) {
  const std::string folder = "Z:\\sys"; // sysfs: nobody, not even root, makes a file there
  const Loss log{"lines", folder + "\\Driftwarden.log", false, static_cast<DWORD>(ERROR_ACCESS_DENIED)};
  const Loss report{"records", folder + "\\Driftwarden.jsonl", false, static_cast<DWORD>(ERROR_ACCESS_DENIED)};
  ASSERT_EQ(OpenError(log.path), log.error);
  ASSERT_EQ(OpenError(report.path), report.error);
  ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
  Scan([] {});
  ASSERT_TRUE(SetCurrentDirectoryA(workDir_.c_str()));

  const std::regex logLine(log.Pattern()), reportLine(report.Pattern());
  const std::vector<std::string> window = NotWrittenInTheLogWindow();
  ASSERT_EQ(window.size(), 4u) << "two lines a scan";
  for (size_t i = 0; i < window.size(); ++i)
    EXPECT_TRUE(std::regex_match(window[i], i % 2 == 0 ? logLine : reportLine)) << window[i];
  const std::regex box(Escaped(std::string(kDoneNotWrittenText) + "\n\n") + log.Pattern(1) + "\n" + report.Pattern(2));
  ASSERT_EQ(host_.Boxes().size(), 2u) << "one box a scan";
  for (const standin::BoxRecord& done : host_.Boxes()) EXPECT_TRUE(std::regex_match(done.text, box)) << done.text;
}

const NotWrittenCase kNotWrittenCases[] = {
    {"LogReadOnly", false, Unwritable::ReadOnlyFile},   {"LogFolder", false, Unwritable::Folder},
    {"LogOnAFullDisk", false, Unwritable::FullDisk},    {"LogMadeReadOnlyOnceOpen", false, Unwritable::MadeReadOnly},
    {"ReportReadOnly", true, Unwritable::ReadOnlyFile}, {"ReportFolder", true, Unwritable::Folder},
    {"ReportOnAFullDisk", true, Unwritable::FullDisk},
};

INSTANTIATE_TEST_SUITE_P(Files, NotWritten, ::testing::ValuesIn(kNotWrittenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the host program's user at the dialog, with the real debuggee ----

enum class FileState { Writable, ReadOnlyFile, Folder };

struct DialogCase {
  const char* name;
  FileState log;
  FileState report;
};

void PrintTo(const DialogCase& c, std::ostream* out) { *out << c.name; }

// The file at path made unwritable as state says, until the end; its text kept for the check.
class UnwritableFile {
public:
  UnwritableFile(const std::string& path, FileState state) : path_(path), state_(state) {
    if (state_ == FileState::ReadOnlyFile) readOnly_.emplace(path_, kEarlier);
    if (state_ == FileState::Folder && !CreateDirectoryA(path_.c_str(), nullptr))
      throw std::runtime_error("cannot make the folder " + path_);
  }

  bool Lost() const { return state_ != FileState::Writable; }

  // What was there is left as it was.
  void ExpectUntouched() {
    readOnly_.reset();
    if (state_ == FileState::ReadOnlyFile) {
      EXPECT_EQ(ReadFileText(path_), kEarlier);
    }
    if (state_ == FileState::Folder) {
      EXPECT_TRUE(RemoveDirectoryA(path_.c_str())) << "something was made in " << path_;
    }
  }

private:
  static constexpr char kEarlier[] = "what an earlier program left\r\n";
  std::string path_;
  FileState state_;
  std::optional<ReadOnlyFile> readOnly_;
};

class NotWrittenAtTheDialog : public NotWrittenTest, public ::testing::WithParamInterface<DialogCase> {};

// The host program's steps, as a user gives them on its command line: a one-module search of the
// hooked zlib1.dll ends with its box, whichever of the files cannot be written.
TEST_P(NotWrittenAtTheDialog, AOneModuleSearchEndsWithItsBoxAndTellsWhatWasLost) {
  const DialogCase& c = GetParam();
  UnwritableFile log(LogPath(), c.log);
  UnwritableFile report(ReportPath(), c.report);
  const Loss logLoss{"lines", LogPath(), false, static_cast<DWORD>(ERROR_ACCESS_DENIED)};
  const Loss reportLoss{"records", ReportPath(), false, static_cast<DWORD>(ERROR_ACCESS_DENIED)};
  if (log.Lost()) {
    ASSERT_EQ(OpenError(LogPath()), logLoss.error) << LogPath() << " can be opened";
  }
  if (report.Lost()) {
    ASSERT_EQ(OpenError(ReportPath()), reportLoss.error) << ReportPath() << " can be opened";
  }
  host_.StartDebuggee(std::string(TEST_DEBUGGEE) + " --jump crc32");
  ASSERT_EQ(host_.InitPlugin(110), 0);
  standin::RunDialogScript(host_, kOriginDisasm, [&](ScriptedUser& user) {
    standin::RunDialogSteps(user, [&] { return host_.Boxes(); }, standin::ParseDialogSteps("type zlib1; press SearchHook"), [] {});
  });
  host_.ClosePlugin();

  // The log window: the search's own lines, then one line for each file that lost some.
  std::vector<std::string> findings;
  std::vector<std::string> notWritten;
  for (const standin::HostLogLine& line : ScanLinesInTheLogWindow())
    (IsNotWrittenLine(line.text) ? notWritten : findings).push_back(line.text);
  ASSERT_THAT(findings, ::testing::Contains(::testing::StartsWith("Hook - [0x")));
  std::vector<std::string> expected;
  if (log.Lost()) expected.push_back(logLoss.Pattern());
  if (report.Lost()) expected.push_back(reportLoss.Pattern());
  ASSERT_EQ(notWritten.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(std::regex_match(notWritten[i], std::regex(expected[i]))) << notWritten[i] << "\n" << expected[i];

  // The box: done, and what the log lacks, when it lacks lines.
  const std::vector<standin::BoxRecord> boxes = host_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kDoneCaption);
  if (log.Lost()) {
    const std::string lines = report.Lost() ? logLoss.Pattern(1) + "\n" + reportLoss.Pattern(2) : logLoss.Pattern();
    EXPECT_TRUE(std::regex_match(boxes[0].text, std::regex(Escaped(std::string(kDoneNotWrittenText) + "\n\n") + lines)))
        << boxes[0].text;
  } else {
    EXPECT_EQ(boxes[0].text, kDoneText);
  }

  // Nothing else lost: the file that could be written holds the search, the report's loss too.
  if (!log.Lost()) {
    const std::vector<std::string> messages = Messages();
    for (const std::string& line : findings) EXPECT_THAT(messages, ::testing::Contains(line));
    for (const std::string& line : notWritten) EXPECT_THAT(messages, ::testing::Contains(line));
  }
  if (!report.Lost()) {
    const std::vector<std::string> kinds = RecordKinds(ReportPath());
    ASSERT_GE(kinds.size(), 2u);
    EXPECT_EQ(kinds.front(), "start");
    EXPECT_EQ(kinds.back(), "end");
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "hook"), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "module"), 1);
  }
  log.ExpectUntouched();
  report.ExpectUntouched();
}

const DialogCase kDialogCases[] = {
    {"BothReadOnly", FileState::ReadOnlyFile, FileState::ReadOnlyFile},
    {"BothFolders", FileState::Folder, FileState::Folder},
    {"LogReadOnly", FileState::ReadOnlyFile, FileState::Writable},
    {"LogFolder", FileState::Folder, FileState::Writable},
    {"ReportReadOnly", FileState::Writable, FileState::ReadOnlyFile},
    {"ReportFolder", FileState::Writable, FileState::Folder},
};

INSTANTIATE_TEST_SUITE_P(Files, NotWrittenAtTheDialog, ::testing::ValuesIn(kDialogCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
