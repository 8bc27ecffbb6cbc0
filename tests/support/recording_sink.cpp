#include "tests/support/recording_sink.h"

void RecordingSink::Write(const Finding& finding) {
  kinds.push_back(finding.kind);
  uint64_t address = 0;
  const bool shown = ShownInLogWindow(scope.module, finding, &address);
  for (uint32_t i = 0; FormatFindingLine(line_.data(), line_.size(), scope.module, finding, i); ++i) {
    lines.emplace_back(line_.data());
    if (shown) shownAt.push_back(address);
  }
  const size_t length = FormatFindingRecord(record_.data(), record_.size(), scope, finding);
  records.emplace_back(record_.data(), length);
}
