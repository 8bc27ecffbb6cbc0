#include "core/report/lost_writes.h"

#include "core/base/line_text.h"

void CountWrite(FileWrites* writes, uint32_t error, bool unopened) {
  ++writes->tried;
  if (error == 0) return;
  if (writes->lost++ > 0) return;
  writes->error = error;
  writes->unopened = unopened;
}

size_t FormatNotWrittenLine(char* out, size_t capacity, LogPart part, const char* path, const FileWrites& writes,
                            const char* errorText) {
  const bool log = part == LogPart::Log;
  const char* shown = path[0] != '\0' ? path : log ? "the log" : "the report";
  char text[256]; // the system's text kept to one line
  CopyPrintable(text, sizeof text, errorText);
  return FormatCut(out, capacity, "Not written - %s: %u of %u %s of this scan, %s: %s%s(error %u)", shown, writes.lost,
                   writes.tried, log ? "lines" : "records",
                   writes.unopened ? "the file could not be opened" : "a write failed", text,
                   text[0] != '\0' ? " " : "", writes.error);
}
