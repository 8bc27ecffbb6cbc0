#include "core/report/record_scope.h"

#include <cstdio>

size_t FormatRecordTime(char* out, size_t capacity, const LogTime& time) {
  if (capacity == 0) return 0;
  const int length = std::snprintf(out, capacity, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", time.year, time.month, time.day,
                                   time.hour, time.minute, time.second, time.millisecond);
  if (length < 0 || static_cast<size_t>(length) >= capacity) {
    out[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(length);
}
