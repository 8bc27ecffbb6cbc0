// The scan log's texts: banners, message lines and the file's path, built into caller buffers.
// No platform calls here, so the same code builds natively.
#pragma once

#include <cstddef>
#include <cstdint>

struct LogTime {
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
  int millisecond;
};

// Each function writes a NUL-terminated text into out (capacity counts the NUL) and returns its
// length without the NUL. When even the fixed part does not fit, out gets the empty text and the
// result is 0: a half banner or a line without its end would spoil the file.

// Six lines, the last one empty; buildDate and buildTime as the compiler writes them.
size_t FormatStartBanner(char* out, size_t capacity, const LogTime& time, int32_t revision, const char* buildDate,
                         const char* buildTime);
// Three lines.
size_t FormatEndBanner(char* out, size_t capacity, const LogTime& time);
// "hh:mm:ss:mmm     message" and CR LF; a message too long for capacity is cut, the CR LF kept.
size_t FormatMessageLine(char* out, size_t capacity, const LogTime& time, const char* message);
// directory + "\" + name + ".log", the separator added whatever the directory ends with.
size_t FormatLogPath(char* out, size_t capacity, const char* directory, const char* name);
// The same with ".jsonl": the report beside the log.
size_t FormatReportPath(char* out, size_t capacity, const char* directory, const char* name);
