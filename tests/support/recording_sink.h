// Where the tests' findings go: each one's log lines, the log-window addresses of those shown
// there, and its record, made as the plug-in makes them, kept in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/finding_sink.h"
#include "core/report/finding_text.h"
#include "core/report/report_records.h"

class RecordingSink : public FindingSink {
public:
  RecordScope scope; // whom the records are about, and when

  std::vector<FindingKind> kinds;   // each finding's kind, in order
  std::vector<std::string> lines;   // every line, in order, whole: longer than the plug-in's room if
                                    // the plug-in would cut it
  std::vector<uint64_t> shownAt;    // for each line also shown in the log window, its address
  std::vector<std::string> records; // each finding's record, "\n" included; "" for none

  void Write(const Finding& finding) override;

private:
  // Twice the plug-in's room for a line, so a line it would cut shows as longer than that room.
  std::vector<char> line_ = std::vector<char>(2 * kFindingLineCapacity);
  std::vector<char> record_ = std::vector<char>(kJsonRecordCapacity);
};
