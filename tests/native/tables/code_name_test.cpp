#include "core/tables/code_name.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/export_builder.h"
#include "tests/support/pe_builder.h"

namespace {

// Named exports at 0x1100 and 0x1200 (with an alias), one by ordinal only (#7) at 0x1300, a
// forwarder, and a last named one at 0x1400; the code section is [0x1000, 0x1800).
class CodeName : public ::testing::Test {
protected:
  void SetUp() override {
    ExportSpec spec;
    spec.base = 5;
    spec.functions = {{0x1100, ""}, {0x1200, ""}, {0x1300, ""}, {0, "NTDLL.RtlAllocateHeap"}, {0x1400, ""}};
    spec.names = {{"Alpha", 0}, {"Beta", 1}, {"BetaAlias", 1}, {"Gamma", 4}, {"HeapAlloc", 3}};
    ExportLayout layout;
    image_ = ExportImage(spec, &layout);
    const ByteView file{image_.data(), static_cast<uint32_t>(image_.size())};
    ASSERT_EQ(ReadPeHeaders(file, &headers_), PeStatus::Ok);
    ASSERT_EQ(ReadExportTable(FileImageBytes(file, headers_), {kExportRva, layout.size}, &table_), ExportStatus::Ok);
  }

  std::vector<uint8_t> image_;
  PeHeaders headers_;
  ExportTable table_;
};

constexpr SectionSpan kCode = {0x1000, 0x1800};

TEST_F(CodeName, NearestCodeExportAtOrBelowInTheSection) {
  struct Case {
    uint32_t rva;
    SectionSpan section;
    const char* name;
  };
  const Case cases[] = {
      {0x1100, kCode, "zlib1.dll!Alpha"},
      {0x1105, kCode, "zlib1.dll!Alpha+0x5"},
      {0x1200, kCode, "zlib1.dll!Beta"}, // the first of equal RVAs
      {0x1350, kCode, "zlib1.dll!#7+0x50"},
      {0x1300, kCode, "zlib1.dll!#7"},
      {0x17FF, kCode, "zlib1.dll!Gamma+0x3FF"},
      {0x10FF, kCode, "zlib1.dll+0x10FF"},            // below every export
      {0x1350, {0x1320, 0x1800}, "zlib1.dll+0x1350"}, // the export below lies in another section
      {0x1800, kCode, "zlib1.dll+0x1800"},            // outside the section given
      {0x2100, {0x2000, 0x2400}, "zlib1.dll+0x2100"}, // only a forwarder lies below
      {0x1105, {}, "zlib1.dll+0x1105"},               // in no section
  };
  for (const Case& c : cases) {
    char out[64];
    FormatCodeName(out, sizeof out, "zlib1.dll", table_, c.rva, c.section);
    EXPECT_STREQ(out, c.name) << std::hex << c.rva;
  }
}

TEST_F(CodeName, ReturnsTheExportUsed) {
  char out[64];
  const ExportEntry* entry = FormatCodeName(out, sizeof out, "m", table_, 0x1234, kCode);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->rva, 0x1200u);
  EXPECT_EQ(FormatCodeName(out, sizeof out, "m", table_, 0x1000, kCode), nullptr);
}

TEST_F(CodeName, CutToTheBufferAndAlwaysTerminated) {
  char out[8];
  std::memset(out, '#', sizeof out);
  FormatCodeName(out, sizeof out, "zlib1.dll", table_, 0x1100, kCode);
  EXPECT_STREQ(out, "zlib1.d");
  out[0] = '#';
  FormatCodeName(out, 1, "zlib1.dll", table_, 0x1100, kCode);
  EXPECT_EQ(out[0], '\0');
  out[0] = '#';
  FormatCodeName(out, 0, "zlib1.dll", table_, 0x1100, kCode);
  EXPECT_EQ(out[0], '#');
}

TEST_F(CodeName, SectionSpans) {
  const ByteView file{image_.data(), static_cast<uint32_t>(image_.size())};
  SectionSpan span;
  ASSERT_TRUE(FindSectionSpan(file, headers_, 0x17FF, &span));
  EXPECT_EQ(span.start, 0x1000u);
  EXPECT_EQ(span.end, 0x1800u);
  ASSERT_TRUE(FindSectionSpan(file, headers_, 0x2000, &span));
  EXPECT_EQ(span.start, 0x2000u);
  EXPECT_FALSE(FindSectionSpan(file, headers_, 0x1800, &span)); // the gap between them
  EXPECT_FALSE(FindSectionSpan(file, headers_, 0x0FFF, &span)); // the headers
  EXPECT_EQ(span.start, 0x2000u);                               // untouched
}

TEST(SectionSpan, NoVirtualSizeMeansTheRawSizeAndTheTopDoesNotWrap) {
  std::vector<uint8_t> image = PeBuilder()
                                   .ClearSections()
                                   .AddSection({0x1000, 0, 0x400, 0x200})
                                   .AddSection({0xFFFFF000, 0x2000, 0x600, 0x200})
                                   .Build();
  const ByteView file{image.data(), static_cast<uint32_t>(image.size())};
  PeHeaders headers;
  ASSERT_EQ(ReadPeHeaders(file, &headers), PeStatus::Ok);
  SectionSpan span;
  ASSERT_TRUE(FindSectionSpan(file, headers, 0x11FF, &span));
  EXPECT_EQ(span.end, 0x1200u);
  EXPECT_FALSE(FindSectionSpan(file, headers, 0x1200, &span));
  EXPECT_FALSE(FindSectionSpan(file, headers, 0x10, &span)); // not inside the top one by wrapping
  ASSERT_TRUE(FindSectionSpan(file, headers, 0xFFFFFFFE, &span));
  EXPECT_EQ(span.end, 0xFFFFFFFFu);
  EXPECT_FALSE(FindSectionSpan(file, headers, 0xFFFFFFFF, &span)); // past the end it is cut to
}

} // namespace
