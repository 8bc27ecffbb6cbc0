// The fixture of the scan tests: the plug-in loaded, and a real debuggee whose zlib1.dll was
// patched in memory (an inline jump over crc32's first bytes, one byte changed in adler32).
#pragma once

#include <string>
#include <vector>

#include "expected_findings.h"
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

  // What the hook search writes for zlib1.dll's patches (expected_findings.h).
  PatchFindings ZlibFindings() const;
  // Checks the log messages of zlib1.dll's hook search, from its module line to its count: the
  // Diff lines of the patches, their Hook lines, and the count of the bytes the Diff lines hold.
  void ExpectZlibFindings(const std::vector<std::string>& messages) const;
  // The Summary line that ends an all-modules hook search of the debuggee which compared so many
  // modules, zlib1.dll among them when zlibCompared; every other module compares clean.
  std::string ScanSummary(size_t compared, bool zlibCompared) const;

  uint32_t pid_ = 0;
  std::vector<SnapshotModule> modules_; // the debuggee's, as tool-help lists them
};

// The messages from the line that starts with moduleLine up to the next module's line, or the
// all-modules search's Memory lines or its summary.
std::vector<std::string> MessagesOfModule(const std::vector<std::string>& messages,
                                          const std::string& moduleLine);

// Makes a folder below parent (which must exist) whose path has exactly length characters,
// deepened with folders named "ddd...", and returns its path.
std::string MakeFolderOfLength(const std::string& parent, size_t length);

// Copies the debuggee and its zlib1.dll into folder (which must exist); the copy's program path.
std::string CopyDebuggee(const std::string& folder);

// "[k/N] path", the status line of the all-modules scan, as it fits its 259 characters.
std::string StatusLine(size_t k, size_t count, const std::string& path);
