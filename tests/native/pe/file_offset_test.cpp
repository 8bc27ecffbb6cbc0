#include "core/pe/file_offset.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pe_builder.h"

namespace {

// Three sections whose raw pointers differ from their RVAs, the first with raw data shorter than
// the section. Headers are 0x200 bytes.
std::vector<uint8_t> Layout() {
  PeBuilder builder;
  builder.ClearSections()
      .AddSection({0x1000, 0x300, 0x400, 0x200})
      .AddSection({0x2000, 0x200, 0x600, 0x200})
      .AddSection({0x3000, 0x200, 0x800, 0x200});
  return builder.Build();
}

struct MappingCase {
  const char* what;
  uint32_t rva;
  uint32_t length;
  bool found;
  uint32_t offset;
};

const MappingCase kMappingCases[] = {
    {"in the headers", 0x10, 4, true, 0x10},
    {"the headers' last bytes", 0x1FC, 4, true, 0x1FC},
    {"in the first section", 0x1010, 4, true, 0x410},
    {"in the third section", 0x3008, 4, true, 0x808},
    {"the raw data's last bytes", 0x11FC, 4, true, 0x5FC},
    {"straddling the raw data's end", 0x11FE, 4, false, 0},
    {"in the zero-filled part of a section", 0x1250, 2, false, 0},
    {"between sections", 0x1400, 1, false, 0},
    {"near the top of the address space", 0xFFFFFFFE, 4, false, 0},
};

TEST(FileOffset, RvaToFileOffsetFollowsTheSections) {
  const std::vector<uint8_t> image = Layout();
  PeHeaders pe;
  ASSERT_EQ(ReadPeHeaders(ByteView{image.data(), static_cast<uint32_t>(image.size())}, &pe), PeStatus::Ok);
  for (const MappingCase& c : kMappingCases) {
    SCOPED_TRACE(c.what);
    uint32_t offset = 0xABCD;
    EXPECT_EQ(RvaToFileOffset(image.data(), static_cast<uint32_t>(image.size()), pe, c.rva, c.length, &offset),
              c.found);
    EXPECT_EQ(offset, c.found ? c.offset : 0xABCDu); // untouched when not found
    // Only the headers at hand, the file's size known: the same answers.
    uint32_t fromHeaders = 0xABCD;
    const ByteView headers{image.data(), pe.sectionTableOffset + 40 * pe.sectionCount};
    EXPECT_EQ(RvaToFileOffsetIn(headers, static_cast<uint32_t>(image.size()), pe, c.rva, c.length, &fromHeaders),
              c.found);
    EXPECT_EQ(fromHeaders, offset);
  }
}

} // namespace
