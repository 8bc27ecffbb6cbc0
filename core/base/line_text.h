// Building one log line of the scans into a caller's buffer, with names taken from a module file
// or from the debuggee kept to one line.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define LINE_TEXT_PRINTF(format_index, first_arg) __attribute__((format(printf, format_index, first_arg)))
#else
#define LINE_TEXT_PRINTF(format_index, first_arg)
#endif

// Copies text into out (capacity counts the NUL; nothing is written when it is 0), cut to fit,
// with each byte below 0x20 and 0x7F shown as '?', so an outside name cannot break a log line.
void CopyPrintable(char* out, size_t capacity, const char* text);

// Copies a section's name (the header's eight raw bytes, NUL-terminated) into out as CopyPrintable
// does, with each byte from 0x80 on shown as '?' too: a name is no text of any code page, and a
// high byte that a multibyte code page reads as the lead of a character would swallow the next.
void CopySectionName(char* out, size_t capacity, const char* name);

// printf into out, cut to fit and always NUL-terminated (capacity above 0); returns the length
// written without the NUL.
size_t FormatCut(char* out, size_t capacity, const char* format, ...) LINE_TEXT_PRINTF(3, 4);
// The same with the values in a va_list.
size_t FormatCutV(char* out, size_t capacity, const char* format, va_list values) LINE_TEXT_PRINTF(3, 0);

// one when n is 1, else many: "1 byte", "2 bytes".
inline const char* Plural(uint32_t n, const char* one, const char* many) { return n == 1 ? one : many; }
