#include "tests/e2e/helpers/report_file.h"

#include <gtest/gtest.h>

#include "tests/e2e/fixtures/compare_fixture.h"
#include "tests/support/log_reader.h"

std::vector<JsonLine> ReportRecords(const std::string& path, const std::string& kind, uint64_t base) {
  std::vector<JsonLine> records;
  const std::string text = ReadFileText(path);
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at) == std::string::npos ? text.size() : text.find('\n', at) + 1;
    const JsonLine record = ReadRecordLine(text.substr(at, end - at));
    EXPECT_EQ(record.error, "") << text.substr(at, end - at);
    if (record.Value("record") == kind && (base == 0 || record.Value("base") == ExpectedAddress(base)))
      records.push_back(record);
    at = end;
  }
  return records;
}
