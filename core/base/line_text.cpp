#include "core/base/line_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Copies text as CopyPrintable does; the bytes from 0x80 on show as '?' too unless they are kept.
void CopyShown(char* out, size_t capacity, const char* text, bool keepHighBytes) {
  if (capacity == 0) return;
  size_t i = 0;
  for (; i + 1 < capacity && text[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out[i] = c < 0x20 || c == 0x7F || (c >= 0x80 && !keepHighBytes) ? '?' : text[i];
  }
  out[i] = '\0';
}

} // namespace

// Paths and export names are texts of the system's code page: their high bytes stay.
void CopyPrintable(char* out, size_t capacity, const char* text) { CopyShown(out, capacity, text, true); }

void CopySectionName(char* out, size_t capacity, const char* name) { CopyShown(out, capacity, name, false); }

size_t FormatCut(char* out, size_t capacity, const char* format, ...) {
  va_list values;
  va_start(values, format);
  const size_t length = FormatCutV(out, capacity, format, values);
  va_end(values);
  return length;
}

size_t FormatCutV(char* out, size_t capacity, const char* format, va_list values) {
  if (capacity == 0) return 0;
  const int length = vsnprintf(out, capacity, format, values);
  // A C library that says -1 for a cut text may leave it unterminated.
  if (length < 0) {
    out[capacity - 1] = '\0';
    return std::strlen(out);
  }
  return static_cast<size_t>(length) < capacity ? static_cast<size_t>(length) : capacity - 1;
}
