// What a place of executable memory holds: a PE image mapped by hand (its name, entry point and
// sections), one whose headers were erased, the system's image mapping, or other code with its
// first instruction; and what is read to tell them apart.
#include "core/memory/memory_content.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/memory/memory_region.h"
#include "tests/native/scripted/scripted_host.h"
#include "tests/native/scripted/scripted_memory.h"
#include "tests/support/pe_builder.h"

namespace {

constexpr uint32_t kBase = 0x00A30000;
constexpr uint32_t kPeOffset = 0x80;
constexpr uint32_t kEntryField = kPeOffset + 24 + 16;
constexpr uint32_t kExportRva = 0x2000;
constexpr uint32_t kNameRva = 0x2040;

PeBuilder TwoSections() {
  return PeBuilder()
      .ClearSections()
      .AddSection({0x1000, 0x100, 0x400, 0x200, kCodeSection, ".text"})
      .AddSection({0x2000, 0x100, 0x600, 0x200, kReadOnlySection, ".rdata"})
      .SizeOfImage(0x3000);
}

// A DLL as a hand mapper leaves it: headers, code at 0x1000 with its entry point at 0x1040, and,
// with a name, an export directory at 0x2000 that gives it.
std::vector<uint8_t> HandMapped(const std::string& name) {
  PeBuilder builder = TwoSections();
  if (!name.empty()) builder.Directory(0, kExportRva, 40);
  std::vector<uint8_t> image = builder.Map(builder.Build());
  Put32(image, kEntryField, 0x1040);
  if (!name.empty()) {
    Put32(image, kExportRva + 12, kNameRva);
    std::memcpy(&image[kNameRva], name.c_str(), name.size() + 1);
  }
  return image;
}

// The whole image as one RWX region.
MemoryPlace WholeImage(uint32_t size) {
  MemoryPlace place;
  place.base = kBase;
  place.size = size;
  place.allocationBase = kBase;
  place.allocationProtect = 0x40;
  place.type = kMemPrivate;
  place.protect = 0x40;
  place.executable = true;
  place.codeStart = kBase;
  place.codeReadable = true;
  place.headerReadable = true;
  return place;
}

// Its headers page read-only, its code executable behind it.
MemoryPlace CodeBehindHeaders(uint32_t size) {
  MemoryPlace place = WholeImage(size);
  place.protect = 0x20;
  place.codeStart = kBase + 0x1000;
  return place;
}

struct Read {
  PlaceContents contents;
  uint32_t reads;
  std::vector<uint32_t> disassembled;
};

Read Contents(const MemoryPlace& place, std::vector<uint8_t> bytes) {
  ScriptedMemory memory;
  memory.Map(kBase, std::move(bytes));
  ScriptedHost host;
  host.Script(place.codeStart, "55", "PUSH EBP", "", {0x55});
  Read read;
  ReadPlaceContents(place, memory, host, &read.contents);
  read.reads = memory.reads;
  read.disassembled = host.disassembled;
  return read;
}

TEST(MemoryContent, AHandMappedImageIsNamedFromItsExportDirectory) {
  const Read read = Contents(WholeImage(0x3000), HandMapped("handmap.dll"));
  EXPECT_EQ(read.contents.content, MemoryContent::PeImage);
  EXPECT_STREQ(read.contents.name, "handmap.dll");
  EXPECT_EQ(read.contents.imageBase, kBase);
  EXPECT_TRUE(read.contents.hasEntry);
  EXPECT_EQ(read.contents.entryPoint, kBase + 0x1040);
  EXPECT_EQ(read.contents.sections, 2u);
  EXPECT_TRUE(read.disassembled.empty());
}

TEST(MemoryContent, AnImageWithoutANameOrWithOneOutsideItHasNone) {
  EXPECT_STREQ(Contents(WholeImage(0x3000), HandMapped("")).contents.name, "");
  std::vector<uint8_t> outside = HandMapped("handmap.dll");
  Put32(outside, kExportRva + 12, 0x5000);
  const Read read = Contents(WholeImage(0x3000), outside);
  EXPECT_EQ(read.contents.content, MemoryContent::PeImage);
  EXPECT_STREQ(read.contents.name, "");
  // A name that runs to the end of the image without its zero.
  std::vector<uint8_t> unterminated = HandMapped("handmap.dll");
  Put32(unterminated, kExportRva + 12, 0x2F80);
  std::memset(&unterminated[0x2F80], 'a', 0x80);
  EXPECT_STREQ(Contents(WholeImage(0x3000), unterminated).contents.name, "");
}

// The section table left where the signatures are gone, or a zeroed first page before the code:
// what a mapper that erases headers leaves.
TEST(MemoryContent, ErasedHeadersAreToldFromWhatIsLeft) {
  std::vector<uint8_t> signatures = HandMapped("handmap.dll");
  signatures[0] = signatures[1] = 0;
  Put32(signatures, kPeOffset, 0);
  std::vector<uint8_t> zeroed = HandMapped("handmap.dll");
  std::fill(zeroed.begin(), zeroed.begin() + 0x1000, 0);

  for (const MemoryPlace& place : {WholeImage(0x3000), CodeBehindHeaders(0x3000)}) {
    const Read read = Contents(place, signatures);
    EXPECT_EQ(read.contents.content, MemoryContent::HeadersErased);
    EXPECT_EQ(read.contents.sections, 2u);
    EXPECT_EQ(read.contents.imageBase, kBase);
  }
  const Read erased = Contents(CodeBehindHeaders(0x3000), zeroed);
  EXPECT_EQ(erased.contents.content, MemoryContent::HeadersErased);
  EXPECT_EQ(erased.contents.sections, 0u);
  // A zero first page that is itself the code tells nothing: code, whose first instruction is shown.
  const Read zeroCode = Contents(WholeImage(0x3000), zeroed);
  EXPECT_EQ(zeroCode.contents.content, MemoryContent::Code);
  EXPECT_TRUE(zeroCode.contents.hasInstruction);
}

TEST(MemoryContent, OtherCodeGivesItsFirstInstruction) {
  std::vector<uint8_t> code(0x1000, 0xCC);
  code[0] = 0x55;
  const Read read = Contents(WholeImage(0x1000), code);
  EXPECT_EQ(read.contents.content, MemoryContent::Code);
  ASSERT_TRUE(read.contents.hasInstruction);
  EXPECT_STREQ(read.contents.instruction.result, "PUSH EBP");
  EXPECT_EQ(read.disassembled, std::vector<uint32_t>{kBase});
  EXPECT_EQ(read.reads, 1u); // the first page, nothing else of the region
}

TEST(MemoryContent, WhatCannotBeReadIsNotRead) {
  MemoryPlace guarded = WholeImage(0x1000);
  guarded.headerReadable = false;
  guarded.codeReadable = false;
  const Read read = Contents(guarded, HandMapped("handmap.dll"));
  EXPECT_EQ(read.contents.content, MemoryContent::Code);
  EXPECT_FALSE(read.contents.hasInstruction);
  EXPECT_EQ(read.reads, 0u);
  EXPECT_TRUE(read.disassembled.empty());

  // A first page the system says is readable but the debugger cannot read: code.
  const Read unread = Contents(WholeImage(0x1000), std::vector<uint8_t>(0x800, 0x90));
  EXPECT_EQ(unread.contents.content, MemoryContent::Code);
  EXPECT_TRUE(unread.contents.hasInstruction);
}

TEST(MemoryContent, TheSystemsImageMappingNeedsNoReading) {
  MemoryPlace image = CodeBehindHeaders(0x3000);
  image.type = kMemImage;
  const Read read = Contents(image, HandMapped("handmap.dll"));
  EXPECT_EQ(read.contents.content, MemoryContent::MappedImage);
  EXPECT_EQ(read.reads, 0u);
  EXPECT_TRUE(read.disassembled.empty());
}

// A section table of the builder's sections at offset 0x178 of a page, one entry changed by each
// case.
struct TableCase {
  const char* what;
  uint32_t entryOffset; // into the second entry
  std::vector<uint8_t> bytes;
  uint32_t count;
};

TEST(MemoryContent, ALeftSectionTableIsCountedOnlyWhenItLooksLikeOne) {
  const std::vector<uint8_t> page = [] {
    std::vector<uint8_t> image = HandMapped("");
    image.resize(0x1000);
    image[0] = image[1] = 0;
    Put32(image, kPeOffset, 0);
    return image;
  }();
  constexpr uint32_t second = kPeOffset + 24 + 224 + 40;
  const TableCase cases[] = {
      {"as the linker left it", 0, {}, 2},
      {"a name with a control byte", 2, {0x01}, 0},
      {"a name with a byte after its zero", 7, {'x'}, 0},
      {"an RVA not aligned to 512", 12, {0x10, 0x20}, 0},
      {"an RVA below the one before", 12, {0x00, 0x08, 0x00, 0x00}, 0},
      {"a size of 256 MiB", 8, {0x00, 0x00, 0x00, 0x10}, 0},
      {"neither code nor data", 36, {0x00, 0x00, 0x00, 0x40}, 0},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> changed = page;
    std::copy(c.bytes.begin(), c.bytes.end(), changed.begin() + second + c.entryOffset);
    EXPECT_EQ(CountLeftSections(ByteView{changed.data(), static_cast<uint32_t>(changed.size())}), c.count);
  }
  // No code among them.
  std::vector<uint8_t> data = page;
  Put32(data, second - 40 + 36, kDataSection);
  EXPECT_EQ(CountLeftSections(ByteView{data.data(), static_cast<uint32_t>(data.size())}), 0u);
  const std::vector<uint8_t> zero(0x1000, 0);
  EXPECT_EQ(CountLeftSections(ByteView{zero.data(), 0x1000}), 0u);
  EXPECT_TRUE(AllZero(ByteView{zero.data(), 0x1000}));
  EXPECT_FALSE(AllZero(ByteView{page.data(), 0x1000}));
  // A table cut by the page's end: the entries that lie in it.
  EXPECT_EQ(CountLeftSections(ByteView{page.data(), second + 40}), 2u);
  EXPECT_EQ(CountLeftSections(ByteView{page.data(), second + 39}), 0u);
}

TEST(MemoryContent, APlacesFindingPointsIntoWhatItHolds) {
  const Read read = Contents(WholeImage(0x3000), HandMapped("handmap.dll"));
  const MemoryFinding finding = PlaceFinding(WholeImage(0x3000), read.contents, "", 3);
  EXPECT_TRUE(finding.hasPlace);
  EXPECT_EQ(finding.address, kBase);
  EXPECT_EQ(finding.size, 0x3000u);
  EXPECT_EQ(finding.name, read.contents.name);
  EXPECT_EQ(finding.instruction, nullptr);
  EXPECT_EQ(finding.hooks, 3u);
  const Read code = Contents(WholeImage(0x1000), std::vector<uint8_t>(0x1000, 0x55));
  EXPECT_EQ(PlaceFinding(WholeImage(0x1000), code.contents, "", 0).instruction, &code.contents.instruction);
}

} // namespace
