#include "core/report/log_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char kRule[] = "===========================================================================";
const char kLineEnd[] = "\r\n";

void Clear(char* out, size_t capacity) {
  if (capacity > 0) out[0] = '\0';
}

// The whole text or the empty one.
__attribute__((format(printf, 3, 4))) size_t FormatWhole(char* out, size_t capacity, const char* format, ...) {
  va_list values;
  va_start(values, format);
  int length = vsnprintf(out, capacity, format, values);
  va_end(values);
  if (length < 0 || static_cast<size_t>(length) >= capacity) {
    Clear(out, capacity);
    return 0;
  }
  return static_cast<size_t>(length);
}

} // namespace

size_t FormatStartBanner(char* out, size_t capacity, const LogTime& time, int32_t revision, const char* buildDate,
                         const char* buildTime) {
  return FormatWhole(out, capacity,
                     "%s\r\n"
                     "============       Log Start: %d, %02d, %02d - %02d:%02d:%02d:%03d     =============\r\n"
                     "============                                                  =============\r\n"
                     "============    Revision [%03d]. Build: %s, %s  =============\r\n"
                     "%s\r\n"
                     "\r\n",
                     kRule, time.year, time.month, time.day, time.hour, time.minute, time.second, time.millisecond,
                     static_cast<int>(revision), buildDate, buildTime, kRule);
}

size_t FormatEndBanner(char* out, size_t capacity, const LogTime& time) {
  return FormatWhole(out, capacity,
                     "%s\r\n"
                     "============        Log End: %d, %02d, %02d - %02d:%02d:%02d:%03d      =============\r\n"
                     "%s\r\n",
                     kRule, time.year, time.month, time.day, time.hour, time.minute, time.second, time.millisecond,
                     kRule);
}

size_t FormatMessageLine(char* out, size_t capacity, const LogTime& time, const char* message) {
  size_t prefix = FormatWhole(out, capacity, "%02d:%02d:%02d:%03d     ", time.hour, time.minute, time.second,
                              time.millisecond);
  // FormatWhole leaves prefix < capacity, so the subtraction cannot wrap.
  if (prefix == 0 || capacity - prefix < sizeof kLineEnd) {
    Clear(out, capacity);
    return 0;
  }
  size_t length = strnlen(message, capacity - prefix - sizeof kLineEnd);
  memcpy(out + prefix, message, length);
  memcpy(out + prefix + length, kLineEnd, sizeof kLineEnd);
  return prefix + length + sizeof kLineEnd - 1;
}

size_t FormatLogPath(char* out, size_t capacity, const char* directory, const char* name) {
  return FormatWhole(out, capacity, "%s\\%s.log", directory, name);
}

size_t FormatReportPath(char* out, size_t capacity, const char* directory, const char* name) {
  return FormatWhole(out, capacity, "%s\\%s.jsonl", directory, name);
}
