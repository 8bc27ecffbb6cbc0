#include "scan/runs/not_written.h"

#include <windows.h>

#include "core/base/line_text.h"
#include "host/debugger.h"
#include "log/log_file.h"

namespace {

// The system's text of error without its line end; "" when it has none.
void SystemErrorText(uint32_t error, char* out, DWORD capacity) {
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, out,
                                capacity, nullptr);
  while (length > 0 && (out[length - 1] == '\r' || out[length - 1] == '\n' || out[length - 1] == ' ')) --length;
  out[length] = '\0';
}

// The line about the file of part; "" when it lost nothing.
void NotWrittenLine(LogPart part, const FileWrites& writes, char (&out)[kNotWrittenLineCapacity]) {
  out[0] = '\0';
  if (writes.lost == 0) return;
  char text[256];
  SystemErrorText(writes.error, text, sizeof text);
  FormatNotWrittenLine(out, sizeof out, part, part == LogPart::Log ? g_log.GetPath() : g_log.GetReportPath(),
                       writes, text);
}

} // namespace

void TellNotWritten(const WriteTally& writes, char* box, size_t capacity) {
  // Taken before the lines below are written, which count too.
  const FileWrites log = writes.log;
  char logLine[kNotWrittenLineCapacity];
  char reportLine[kNotWrittenLineCapacity];
  NotWrittenLine(LogPart::Log, log, logLine);
  NotWrittenLine(LogPart::Report, writes.report, reportLine);
  if (logLine[0] != '\0') HostDebugger().Log(0, true, logLine);
  if (reportLine[0] != '\0') {
    HostDebugger().Log(0, true, reportLine);
    if (log.lost == 0) g_log.Print("%s", reportLine);
  }
  box[0] = '\0';
  if (log.lost > 0) FormatCut(box, capacity, "%s%s%s", logLine, reportLine[0] != '\0' ? "\n" : "", reportLine);
}
