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
#include "tests/native/in_width.h"
#include "tests/native/scripted/scripted_host.h"
#include "tests/native/scripted/scripted_memory.h"
#include "tests/support/pe_builder.h"

namespace {

constexpr uint32_t kBase = 0x00A30000;
constexpr uint32_t kPeOffset = 0x80;
constexpr uint32_t kEntryField = kPeOffset + 24 + 16;
constexpr uint32_t kExportRva = 0x2000;
constexpr uint32_t kNameRva = 0x2040;

PeBuilder TwoSections(CodeWidth width = CodeWidth::Bits32) {
  return PeBuilder(width)
      .ClearSections()
      .AddSection({0x1000, 0x100, 0x400, 0x200, kCodeSection, ".text"})
      .AddSection({0x2000, 0x100, 0x600, 0x200, kReadOnlySection, ".rdata"})
      .SizeOfImage(0x3000);
}

// A DLL as a hand mapper leaves it: headers, code at 0x1000 with its entry point at 0x1040, and,
// with a name, an export directory at 0x2000 that gives it.
std::vector<uint8_t> HandMapped(const std::string& name, CodeWidth width = CodeWidth::Bits32) {
  PeBuilder builder = TwoSections(width);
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
MemoryPlace WholeImage(uint32_t size, uint64_t base = kBase) {
  MemoryPlace place;
  place.base = base;
  place.size = size;
  place.allocationBase = base;
  place.allocationProtect = 0x40;
  place.type = kMemPrivate;
  place.protect = 0x40;
  place.executable = true;
  place.codeStart = base;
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
  std::vector<uint64_t> disassembled;
};

// PUSH EBP scripted at code (the place's code start unless given).
Read Contents(const MemoryPlace& place, std::vector<uint8_t> bytes, uint64_t code = 0) {
  ScriptedMemory memory;
  memory.Map(place.allocationBase, std::move(bytes));
  ScriptedHost host;
  host.fallback = {"0000", "ADD BYTE PTR [EAX],AL", "", {0, 0}};
  host.Script(code != 0 ? code : place.codeStart, "55", "PUSH EBP", "", {0x55});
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
  // A zeroed first page with code behind it, whether the page is executable or not.
  for (const MemoryPlace& place : {WholeImage(0x3000), CodeBehindHeaders(0x3000)}) {
    const Read erased = Contents(place, zeroed);
    EXPECT_EQ(erased.contents.content, MemoryContent::HeadersErased);
    EXPECT_EQ(erased.contents.sections, 0u);
    EXPECT_EQ(erased.contents.imageBase, kBase);
  }
}

// Zeros alone are no image: an executable first page of zeros with nothing behind it in the place,
// or nothing in what is read of it.
TEST(MemoryContent, ZerosWithNothingBehindThemAreCode) {
  const uint32_t elsewhere = kBase + 0x10; // where PUSH EBP is scripted, away from the zeros' start
  const Read onePage = Contents(WholeImage(0x1000), std::vector<uint8_t>(0x1000, 0), elsewhere);
  const Read longZeros = Contents(
      WholeImage(kMaxZerosRead + 0x2000),
      [] {
        std::vector<uint8_t> bytes(kMaxZerosRead + 0x2000, 0);
        bytes[kMaxZerosRead + 0x1000] = 0x55; // beyond what is read
        return bytes;
      }(),
      elsewhere);
  for (const Read& read : {onePage, longZeros}) {
    EXPECT_EQ(read.contents.content, MemoryContent::Code);
    EXPECT_STREQ(read.contents.instruction.result, "ADD BYTE PTR [EAX],AL");
    EXPECT_EQ(read.contents.instructionAt, 0u);
    EXPECT_EQ(read.disassembled, std::vector<uint64_t>{kBase});
  }
  EXPECT_LE(longZeros.reads, 2u * (kMaxZerosRead / kMemoryPageSize) + 1);
}

// Headers that can be read are never erased ones: a 64-bit image's, which are not PE32's, tell
// its machine, sections and entry point.
TEST(MemoryContent, HeadersThatAreNotPe32sStillMakeAnImage) {
  std::vector<uint8_t> image = HandMapped("handmap.dll");
  Put16(image, kPeOffset + 4, 0x8664);
  Put16(image, kPeOffset + 24, 0x20B);
  for (const MemoryPlace& place : {WholeImage(0x3000), CodeBehindHeaders(0x3000)}) {
    const Read read = Contents(place, image);
    EXPECT_EQ(read.contents.content, MemoryContent::PeImage);
    EXPECT_EQ(read.contents.machine, 0x8664);
    EXPECT_EQ(read.contents.sections, 2u);
    EXPECT_TRUE(read.contents.hasEntry);
    EXPECT_EQ(read.contents.entryPoint, kBase + 0x1040);
    EXPECT_STREQ(read.contents.name, "");
  }
}

// A scan of either width: an image of its own layout is named from its export directory; one of
// the other layout (a 64-bit image in a 32-bit debuggee, a 0x10B one mapped in a 64-bit one) is
// still an image, with its machine, sections and entry point, but no name read through headers
// of another layout. A 64-bit debuggee's image above 4 GB keeps its high bits.
class MemoryContentInWidth : public InWidth {};

TEST_P(MemoryContentInWidth, AnImageOfEitherLayoutIsNamedWithItsMachineSectionsAndEntry) {
  const bool wide = GetParam() == CodeWidth::Bits64;
  const uint64_t base = wide ? 0x7FF600A30000ull : kBase;
  const CodeWidth other = wide ? CodeWidth::Bits32 : CodeWidth::Bits64;
  const struct {
    const char* what;
    CodeWidth layout;
    uint16_t machine;
    const char* name;
  } cases[] = {
      {"the debuggee's layout", GetParam(), static_cast<uint16_t>(wide ? 0x8664 : 0x14C), "handmap.dll"},
      {"the other layout", other, static_cast<uint16_t>(wide ? 0x14C : 0x8664), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Read read = Contents(WholeImage(0x3000, base), HandMapped("handmap.dll", c.layout));
    EXPECT_EQ(read.contents.content, MemoryContent::PeImage);
    EXPECT_EQ(read.contents.imageBase, base);
    EXPECT_EQ(read.contents.machine, c.machine);
    EXPECT_EQ(read.contents.sections, 2u);
    EXPECT_TRUE(read.contents.hasEntry);
    EXPECT_EQ(read.contents.entryPoint, base + 0x1040);
    EXPECT_STREQ(read.contents.name, c.name);
    EXPECT_TRUE(read.disassembled.empty());
  }
}

INSTANTIATE_FOR_BOTH_WIDTHS(MemoryContentInWidth);

// Code that opens with zeros is told by its first byte that is not zero, wherever the zeros end.
TEST(MemoryContent, CodeThatOpensWithZerosGivesItsFirstInstructionPastThem) {
  struct ZeroCase {
    const char* what;
    MemoryPlace place;
    uint32_t zeros; // from the place's code start
  };
  // Behind a first page that is neither headers nor zeros.
  MemoryPlace behindData = CodeBehindHeaders(0x4000);
  behindData.base = behindData.codeStart;
  const ZeroCase cases[] = {
      {"a few zeros", WholeImage(0x3000), 0x3},
      {"zeros within the first page", WholeImage(0x3000), 0x200},
      {"pages of zeros", behindData, 0x2010},
  };
  for (const ZeroCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes(0x4000, 0);
    if (c.place.base != kBase) std::fill(bytes.begin(), bytes.begin() + 0x1000, 0xCC);
    const uint32_t first = c.place.codeStart + c.zeros;
    bytes[first - kBase] = 0x55;
    const Read read = Contents(c.place, bytes, first);
    EXPECT_EQ(read.contents.content, MemoryContent::Code);
    EXPECT_STREQ(read.contents.instruction.result, "PUSH EBP");
    EXPECT_EQ(read.contents.instructionAt, first);
    EXPECT_EQ(read.disassembled, std::vector<uint64_t>{first});
  }
  // One zero is an instruction's first byte, not zeros it opens with.
  std::vector<uint8_t> one(0x1000, 0xCC);
  one[0] = 0;
  const Read read = Contents(WholeImage(0x1000), one);
  EXPECT_EQ(read.contents.instructionAt, 0u);
  EXPECT_EQ(read.disassembled, std::vector<uint64_t>{kBase});
}

// The WoW64 layer's view of its own file: each thing the rule checks, changed in turn.
TEST(MemoryContent, OnlyAPlainUnwritableViewOfALayerFileIsTheWow64Layers) {
  MemoryPlace view = WholeImage(0x17000);
  view.type = kMemMapped;
  view.protect = 0x20;
  view.allocationProtect = 0x20;
  PlaceContents image;
  image.content = MemoryContent::PeImage;
  image.machine = 0x8664;
  EXPECT_TRUE(IsWow64LayerView(view, image, true));
  EXPECT_FALSE(IsWow64LayerView(view, image, false));
  PlaceContents arm = image;
  arm.machine = 0xAA64;
  EXPECT_TRUE(IsWow64LayerView(view, arm, true));
  PlaceContents x86 = image;
  x86.machine = 0x14C;
  EXPECT_FALSE(IsWow64LayerView(view, x86, true));
  PlaceContents erased = image;
  erased.content = MemoryContent::HeadersErased;
  EXPECT_FALSE(IsWow64LayerView(view, erased, true));
  for (const uint32_t type : {kMemPrivate, kMemImage}) {
    MemoryPlace other = view;
    other.type = type;
    EXPECT_FALSE(IsWow64LayerView(other, image, true));
  }
  for (const uint32_t writable : {0x04u, 0x08u, 0x40u, 0x80u}) {
    MemoryPlace written = view;
    written.protect = writable;
    EXPECT_FALSE(IsWow64LayerView(written, image, true));
    written = view;
    written.allocationProtect = writable;
    EXPECT_FALSE(IsWow64LayerView(written, image, true));
  }
}

TEST(MemoryContent, OtherCodeGivesItsFirstInstruction) {
  std::vector<uint8_t> code(0x1000, 0xCC);
  code[0] = 0x55;
  const Read read = Contents(WholeImage(0x1000), code);
  EXPECT_EQ(read.contents.content, MemoryContent::Code);
  ASSERT_TRUE(read.contents.hasInstruction);
  EXPECT_STREQ(read.contents.instruction.result, "PUSH EBP");
  EXPECT_EQ(read.disassembled, std::vector<uint64_t>{kBase});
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
  EXPECT_EQ(PlaceFinding(WholeImage(0x1000), code.contents, "", 0).instructionAt, 0u);
  std::vector<uint8_t> zeros(0x1000, 0);
  zeros[0x10] = 0x55;
  const Read past = Contents(WholeImage(0x1000), zeros, kBase + 0x10);
  EXPECT_EQ(PlaceFinding(WholeImage(0x1000), past.contents, "", 0).instructionAt, kBase + 0x10);
}

} // namespace
