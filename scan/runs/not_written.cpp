#include "scan/runs/not_written.h"

#include <windows.h>

#include "core/base/line_text.h"
#include "core/report/lost_writes.h"
#include "log/log_file.h"
#include "scan/finding_log.h"

namespace {

// The system's text of error without its line end; "" when it has none.
void SystemErrorText(uint32_t error, char* out, DWORD capacity) {
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, out,
                                capacity, nullptr);
  while (length > 0 && (out[length - 1] == '\r' || out[length - 1] == '\n' || out[length - 1] == ' ')) --length;
  out[length] = '\0';
}

// The line about the file of part into out, and its finding into lost; "" when it lost nothing.
void NotWrittenLine(LogPart part, const FileWrites& writes, char (&out)[kNotWrittenLineCapacity], char (&error)[256],
                    NotWrittenFinding* lost) {
  out[0] = '\0';
  if (writes.lost == 0) return;
  SystemErrorText(writes.error, error, sizeof error);
  *lost = {part, part == LogPart::Log ? g_log.GetPath() : g_log.GetReportPath(), &writes, error};
  FormatNotWrittenLine(out, sizeof out, lost->part, lost->path, writes, error);
}

} // namespace

void TellNotWritten(const WriteTally& writes, char* box, size_t capacity) {
  // Taken before the lines below are written, which count too.
  const FileWrites log = writes.log;
  const FileWrites report = writes.report;
  char logLine[kNotWrittenLineCapacity];
  char reportLine[kNotWrittenLineCapacity];
  char logError[256];
  char reportError[256];
  NotWrittenFinding logLost;
  NotWrittenFinding reportLost;
  NotWrittenLine(LogPart::Log, log, logLine, logError, &logLost);
  NotWrittenLine(LogPart::Report, report, reportLine, reportError, &reportLost);
  // The log's own line goes only to the log window; the report's into the log too, when it takes lines.
  FindingLog findings(ModuleLabel{});
  logLost.logged = false;
  reportLost.logged = log.lost == 0;
  if (logLine[0] != '\0') findings.Write(logLost);
  if (reportLine[0] != '\0') findings.Write(reportLost);
  box[0] = '\0';
  if (log.lost > 0) FormatCut(box, capacity, "%s%s%s", logLine, reportLine[0] != '\0' ? "\n" : "", reportLine);
}
