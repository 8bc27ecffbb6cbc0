// What one scan's writes to one of the log's two files came to, and the line that tells the user
// of those that never reached it. Pure functions of their arguments: any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/finding.h"

// The two files: the log takes lines, the report beside it records.
enum class LogPart { Log, Report };

struct FileWrites {
  uint32_t tried = 0;    // lines or records the scan gave the file
  uint32_t lost = 0;     // of them, those not written
  uint32_t error = 0;    // the system's error code of the first one lost
  bool unopened = false; // the first one lost was lost because the file could not be opened
};

// Counts one line or record: written when error is 0, else lost for error (unopened: the file
// could not be opened, which error says why).
void CountWrite(FileWrites* writes, uint32_t error, bool unopened);

// Room for a line with a path of 259 characters and a system error text of 255.
constexpr size_t kNotWrittenLineCapacity = 640;

// The line about a file that lost some of writes, into out (capacity counts the NUL), cut to fit;
// returns its length. path as the log built it ("" when it did not fit: "the log" or "the
// report" then); errorText the system's text of writes.error, "" when it has none.
//   "Not written - C:\dbg\Driftwarden.log: 15 of 15 lines of this scan, the file could not be
//    opened: Access denied. (error 5)"
//   "Not written - C:\dbg\Driftwarden.jsonl: 3 of 20 records of this scan, a write failed: Disk
//    full. (error 112)"
size_t FormatNotWrittenLine(char* out, size_t capacity, LogPart part, const char* path, const FileWrites& writes,
                            const char* errorText);

// The Not written line as a finding: shown in the log window; into the log too unless logged is
// false (the log is the file that lost them); no record.
struct NotWrittenFinding {
  LogPart part = LogPart::Log;
  const char* path = "";
  const FileWrites* writes = nullptr;
  const char* errorText = "";
  bool logged = true;
};
FINDING_KIND_OF(NotWrittenFinding, NotWritten);
