/*
 * Turns an address into hexadecimal text returned by value, so the result needs no freeing. The
 * three public forms share one formatter, which asks for the debuggee's width at each call.
 */
#include "core/base/address_text.h"

#include "core/base/code_width.h"

#include <cstdio>

namespace {

enum class Digits32 { Padded, Plain, Bare };

AddressText Written(uint64_t address, Digits32 digits) {
  AddressText out;
  const unsigned long long value = address;
  // The width is tested first, so digits matters only in 32-bit mode.
  if (TargetWidth() == CodeWidth::Bits64)
    std::snprintf(out.text, sizeof out.text, "0x%016llX", value);
  else if (digits == Digits32::Padded)
    std::snprintf(out.text, sizeof out.text, "0x%08llX", value);
  else if (digits == Digits32::Plain)
    std::snprintf(out.text, sizeof out.text, "0x%llX", value);
  else
    std::snprintf(out.text, sizeof out.text, "%llX", value);
  return out;
}
} // namespace

AddressText AddressText::Padded(uint64_t address) { return Written(address, Digits32::Padded); }
AddressText AddressText::Plain(uint64_t address) { return Written(address, Digits32::Plain); }
AddressText AddressText::Bare(uint64_t address) { return Written(address, Digits32::Bare); }
