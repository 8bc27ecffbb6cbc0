// Writing a debuggee address into a line or a record. A 32-bit debugger's lines keep their two
// forms ("0x%08X", and "0x%X" or "%X" in the lines that have had them); a 64-bit one's show every address
// with 16 digits, as its own views do: the form follows the debuggee's width (code_width.h). Lines
// take the text as "%s".
#pragma once

#include <cstdint>

// "0x" and the hexadecimal digits, terminated.
struct AddressText {
  char text[19];

  // "0x0040100A" in the 32-bit form, "0x000000000040100A" in the 64-bit one.
  static AddressText Padded(uint64_t address);
  // "0x40100A" in the 32-bit form, "0x000000000040100A" in the 64-bit one.
  static AddressText Plain(uint64_t address);
  // "40100A" in the 32-bit form (the lines that write it without "0x"), "0x000000000040100A" in the 64-bit one.
  static AddressText Bare(uint64_t address);
};
