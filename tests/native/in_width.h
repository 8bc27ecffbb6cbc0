// The tests that hold in both layouts run once a debuggee width: PE32 in a 32-bit debuggee, PE32+
// in a 64-bit one. The width is the core's own state, so each test leaves it as it found it.
#pragma once

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "core/base/code_width.h"
#include "tests/support/pe_builder.h"

class InWidth : public ::testing::TestWithParam<CodeWidth> {
protected:
  void SetUp() override { UseTargetWidth(GetParam()); }
  void TearDown() override { UseTargetWidth(saved_); }

private:
  const CodeWidth saved_ = TargetWidth();
};

inline std::string WidthParamName(const ::testing::TestParamInfo<CodeWidth>& info) { return LayoutName(info.param); }

// Instantiates suite for both layouts, named Pe32 and Pe32Plus.
#define INSTANTIATE_FOR_BOTH_WIDTHS(suite) \
  INSTANTIATE_TEST_SUITE_P(Layouts, suite, ::testing::ValuesIn(kBothWidths), WidthParamName)

// An address as the lines give it: "0x" and 8 digits, or 16 in a 64-bit debuggee.
inline std::string AddressHex(uint64_t address) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", TargetWidth() == CodeWidth::Bits64 ? 16 : 8,
                static_cast<unsigned long long>(address));
  return text;
}
