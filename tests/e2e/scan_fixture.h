// The fixture of the scan tests: the plug-in loaded, and a real debuggee whose zlib1.dll was
// patched in memory (an inline jump over crc32's first bytes, one byte changed in adler32).
#pragma once

#include <string>
#include <vector>

#include "plugin_test.h"
#include "process_snapshot.h"

// What the debuggee is asked to patch.
constexpr char kPatchFlags[] = " --jump crc32 --poke adler32+3";

class ScanTest : public PluginTest {
protected:
  void SetUp() override;
  // Starts the debuggee (replacing the one before) and lists its modules.
  void UseDebuggee(const std::string& commandLine);

  // "[pid: P] [0xBASE] path" as the comparison logs the module, its path lower-cased.
  std::string ModuleLine(const SnapshotModule& module) const;
  const SnapshotModule& MainExecutable() const { return modules_.front(); }
  const SnapshotModule& Zlib() const;

  // Checks the log messages of zlib1.dll's hook search, from its module line to its count: each
  // patch has a difference line at its first changed byte, with the byte in memory and in the
  // file, and every difference lies in a patch.
  void ExpectZlibFindings(const std::vector<std::string>& messages) const;

  uint32_t pid_ = 0;
  std::vector<SnapshotModule> modules_; // the debuggee's, as tool-help lists them
};

// The messages from the line that starts with moduleLine up to the next module's line.
std::vector<std::string> MessagesOfModule(const std::vector<std::string>& messages,
                                          const std::string& moduleLine);

// Makes a folder below parent (which must exist) whose path has exactly length characters,
// deepened with folders named "ddd...", and returns its path.
std::string MakeFolderOfLength(const std::string& parent, size_t length);

// Copies the debuggee and its zlib1.dll into folder (which must exist); the copy's program path.
std::string CopyDebuggee(const std::string& folder);

// "[k/N] path", the status line of the all-modules scan, as it fits its 259 characters.
std::string StatusLine(size_t k, size_t count, const std::string& path);
