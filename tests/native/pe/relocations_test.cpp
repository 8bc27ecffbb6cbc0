#include "core/pe/relocations.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pe_builder.h"

namespace {

class Relocations : public ::testing::TestWithParam<CodeWidth> {};

// Three sections whose raw pointers differ from their RVAs: code (raw data shorter than the
// section), the relocation table, data. Headers are 0x200 bytes.
constexpr TestSection kCode = {0x1000, 0x300, 0x400, 0x200};
constexpr TestSection kRelocSection = {0x2000, 0x200, 0x600, 0x200};
constexpr TestSection kData = {0x3000, 0x200, 0x800, 0x200};
constexpr uint32_t kTableOffset = 0x600; // file offset of the table, RVA 0x2000
constexpr uint32_t kDelta = 0x0012F000;  // loaded at 0x1012F000 instead of 0x10000000

PeBuilder Layout(CodeWidth width = CodeWidth::Bits32) {
  PeBuilder builder(width);
  builder.ClearSections().AddSection(kCode).AddSection(kRelocSection).AddSection(kData);
  return builder;
}

// Table words of one block: page RVA, block size (the header's 8 bytes and the entries), entries.
std::vector<uint16_t> Block(uint32_t page, std::vector<uint16_t> entries, uint32_t size = UINT32_MAX) {
  if (size == UINT32_MAX) size = 8 + 2 * static_cast<uint32_t>(entries.size());
  std::vector<uint16_t> words = {static_cast<uint16_t>(page), static_cast<uint16_t>(page >> 16),
                                 static_cast<uint16_t>(size), static_cast<uint16_t>(size >> 16)};
  words.insert(words.end(), entries.begin(), entries.end());
  return words;
}

std::vector<uint16_t> Join(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void PutTable(std::vector<uint8_t>& image, const std::vector<uint16_t>& words) {
  for (size_t i = 0; i < words.size(); ++i) Put16(image, kTableOffset + 2 * static_cast<uint32_t>(i), words[i]);
}

// A field of the file image: its value before the relocations and after them.
struct Field {
  uint32_t offset;
  uint32_t width; // 2, 4 or 8
  uint64_t before;
  uint64_t after;
};

void PutField(std::vector<uint8_t>& image, uint32_t offset, uint32_t width, uint64_t value) {
  if (width == 8)
    Put64(image, offset, value);
  else if (width == 4)
    Put32(image, offset, static_cast<uint32_t>(value));
  else
    Put16(image, offset, static_cast<uint16_t>(value));
}

// Applies the relocations to a heap copy of exactly the image's size, so that any access beyond
// it stops the test under AddressSanitizer, and gives the image back.
// The headers are read in the layout of width.
std::vector<uint8_t> Apply(const std::vector<uint8_t>& image, uint64_t delta, RelocationCount* count,
                           CodeWidth width = CodeWidth::Bits32) {
  const uint32_t size = static_cast<uint32_t>(image.size());
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
  std::memcpy(exact.get(), image.data(), size);
  PeHeaders pe;
  EXPECT_EQ(ReadPeHeadersAs(ByteView{exact.get(), size}, width, &pe), PeStatus::Ok);
  *count = ApplyRelocations(exact.get(), size, pe, delta);
  return std::vector<uint8_t>(exact.get(), exact.get() + size);
}

struct EntryCase {
  const char* what;
  std::vector<uint16_t> table;
  std::vector<Field> fields; // every field that a case sets; only these may change
  uint32_t applied;
  uint32_t rejected;
  bool bothLayouts = true; // false: PE32 only
};

// Entry type in the top 4 bits, offset within the page in the low 12.
const EntryCase kEntryCases[] = {
    {"high-low in the first section", Block(0x1000, {0x3010}), {{0x410, 4, 0x10001234, 0x10130234}}, 1, 0},
    {"high adds the delta's high half", Block(0x1000, {0x1020}), {{0x420, 2, 0x1000, 0x1012}}, 1, 0},
    {"low adds the delta's low half", Block(0x1000, {0x2030}), {{0x430, 2, 0x1234, 0x0234}}, 1, 0},
    // 0x12340000 + (-0x8000) + delta + 0x8000, high half; an unsigned low half would give 0x1247.
    {"high-adjusted takes the signed low half from its partner",
     Block(0x1000, {0x4040, 0x8000}),
     {{0x440, 2, 0x1234, 0x1246}},
     1,
     0},
    {"absolute is padding", Block(0x1000, {0x3010, 0x0000}), {{0x410, 4, 0x10001234, 0x10130234}}, 1, 0},
    {"unknown types 5 and 10 are rejected, the next entry applied",
     Block(0x1000, {0x5010, 0xA018, 0x3020}),
     {{0x410, 4, 0x11111111, 0x11111111}, {0x418, 4, 0x22222222, 0x22222222}, {0x420, 4, 0x10000000, 0x1012F000}},
     1,
     2,
     false},
    {"several blocks",
     Join(Block(0x1000, {0x3010, 0x0000}), Block(0x3000, {0x3008})),
     {{0x410, 4, 0x10001234, 0x10130234}, {0x808, 4, 0x10003000, 0x10132000}},
     2,
     0},
    {"a relocation in the headers", Block(0x0000, {0x31F8}), {{0x1F8, 4, 0x10000100, 0x1012F100}}, 1, 0},
    {"a block of size 0 ends the table",
     Join(Block(0x1000, {}, 0), Block(0x1000, {0x3010})),
     {{0x410, 4, 0x10001234, 0x10001234}},
     0,
     1},
    {"a block smaller than its header ends the table",
     Join(Block(0x1000, {}, 7), Block(0x1000, {0x3010})),
     {{0x410, 4, 0x10001234, 0x10001234}},
     0,
     1},
    {"a block running past the directory is not applied",
     Join(Block(0x1000, {0x3010}), Block(0x1000, {0x3020}, 0x20)),
     {{0x410, 4, 0x10001234, 0x10130234}, {0x420, 4, 0x10005678, 0x10005678}},
     1,
     1},
    {"a tail shorter than a block header",
     Join(Block(0x1000, {0x3010}), std::vector<uint16_t>{0x1000, 0x0000}),
     {{0x410, 4, 0x10001234, 0x10130234}},
     1,
     1},
    {"high-adjusted as the last entry has no partner",
     Block(0x1000, {0x3010, 0x4020}),
     {{0x410, 4, 0x10001234, 0x10130234}, {0x420, 2, 0x1234, 0x1234}},
     1,
     1},
    // The code section's raw data ends at RVA 0x1200 (file offset 0x600); beyond, up to 0x1300,
    // the loader zero-fills.
    {"a field straddling the end of the raw data is rejected, a 2-byte one ending there applied",
     Block(0x1000, {0x31FD, 0x21FE, 0x3250}),
     {{0x5FC, 4, 0x11223344, 0x01223344}},
     1,
     2},
    {"a field ending at the end of the raw data", Block(0x1000, {0x31FC}), {{0x5FC, 4, 0x10001234, 0x10130234}}, 1, 0},
    // Data section: RVA 0x3008 lies at file offset 0x808, not 0x3008 or 0x408.
    {"a relocation in another section uses that section's raw pointer",
     Block(0x3000, {0x3008}),
     {{0x808, 4, 0x10003000, 0x10132000}},
     1,
     0},
    {"an RVA between the sections", Block(0x1000, {0x3F00}), {}, 0, 1},
    {"an RVA past the image", Block(0x4000, {0x3000}), {}, 0, 1},
    // 0xFFFFFFF0 + 0x10 wraps to RVA 0, where the file starts with "MZ".
    {"a page RVA and offset passing 2^32", Block(0xFFFFFFF0, {0x3010}), {{0x000, 4, 0x00005A4D, 0x00005A4D}}, 0, 1},
};

TEST_P(Relocations, EntriesAreAppliedOrRejected) {
  for (const EntryCase& c : kEntryCases) {
    if (!c.bothLayouts && GetParam() != CodeWidth::Bits32) continue;
    SCOPED_TRACE(c.what);
    const uint32_t tableSize = 2 * static_cast<uint32_t>(c.table.size());
    std::vector<uint8_t> image = Layout(GetParam()).Directory(kBaseRelocDirectory, 0x2000, tableSize).Build();
    PutTable(image, c.table);
    for (const Field& f : c.fields) PutField(image, f.offset, f.width, f.before);
    std::vector<uint8_t> expected = image;
    for (const Field& f : c.fields) PutField(expected, f.offset, f.width, f.after);

    RelocationCount count;
    EXPECT_EQ(Apply(image, kDelta, &count, GetParam()), expected);
    EXPECT_EQ(count.applied, c.applied);
    EXPECT_EQ(count.rejected, c.rejected);
  }
}

TEST_P(Relocations, FieldsMustLieInsideTheImage) {
  // The data section's raw data reaches beyond the image's declared end at RVA 0x3100.
  const std::vector<uint16_t> table = Block(0x3000, {0x30FC, 0x30FE, 0x3100});
  std::vector<uint8_t> image =
      Layout(GetParam()).SizeOfImage(0x3100).Directory(kBaseRelocDirectory, 0x2000, 14).Build();
  PutTable(image, table);
  Put32(image, 0x8FC, 0x10000001);
  Put32(image, 0x900, 0x10000002);
  std::vector<uint8_t> expected = image;
  Put32(expected, 0x8FC, 0x10000001 + kDelta);

  RelocationCount count;
  EXPECT_EQ(Apply(image, kDelta, &count, GetParam()), expected);
  EXPECT_EQ(count.applied, 1u);
  EXPECT_EQ(count.rejected, 2u);
}

TEST_P(Relocations, DeltaZeroChangesNothing) {
  const std::vector<uint16_t> table = Block(0x1000, {0x3010, 0x1020, 0x2030, 0x4040, 0x8000, 0});
  std::vector<uint8_t> image = Layout(GetParam()).Directory(kBaseRelocDirectory, 0x2000, 20).Build();
  PutTable(image, table);
  for (uint32_t offset = 0x400; offset < 0x600; ++offset) image[offset] = static_cast<uint8_t>(offset * 7 + 3);

  RelocationCount count;
  EXPECT_EQ(Apply(image, 0, &count, GetParam()), image);
  EXPECT_EQ(count.applied, 4u);
  EXPECT_EQ(count.rejected, 0u);
}

struct DirectoryCase {
  const char* what;
  uint32_t rva;
  uint32_t size;
  uint32_t fileSize; // 0: the whole image
  uint32_t rejected;
};

const DirectoryCase kDirectoryCases[] = {
    {"outside every section", 0x5000, 16, 0, 1},
    {"larger than its section's raw data", 0x2000, 0x201, 0, 1},
    {"cut by the end of the file", 0x2000, 16, 0x608, 1},
    {"empty: no relocations", 0x5000, 0, 0, 0},
};

TEST_P(Relocations, DirectoryOutsideTheFileIsNotRead) {
  for (const DirectoryCase& c : kDirectoryCases) {
    SCOPED_TRACE(c.what);
    PeBuilder builder = Layout(GetParam());
    builder.Directory(kBaseRelocDirectory, c.rva, c.size);
    std::vector<uint8_t> image = builder.Build();
    PutTable(image, Block(0x1000, {0x3010, 0x3014}));
    Put32(image, 0x410, 0x10001234);
    if (c.fileSize != 0) image.resize(c.fileSize);

    RelocationCount count;
    EXPECT_EQ(Apply(image, kDelta, &count, GetParam()), image);
    EXPECT_EQ(count.applied, 0u);
    EXPECT_EQ(count.rejected, c.rejected);
  }
}

TEST_P(Relocations, SectionsOutOfOrderAreRefused) {
  // Only the last section is out of order; the table and the field could still be found.
  std::vector<uint8_t> image =
      Layout(GetParam()).AddSection({0x500, 0x100, 0xA00, 0x100}).Directory(kBaseRelocDirectory, 0x2000, 10).Build();
  PutTable(image, Block(0x1000, {0x3010}));
  Put32(image, 0x410, 0x10001234);

  RelocationCount count;
  EXPECT_EQ(Apply(image, kDelta, &count, GetParam()), image);
  EXPECT_EQ(count.applied, 0u);
  EXPECT_EQ(count.rejected, 1u);
}

TEST_P(Relocations, FieldsAreFoundAmongManySections) {
  // 300 sections of 0x100 raw bytes, one a page behind 0x4000 bytes of headers (the section table
  // alone takes 12000); the relocation table is in the last section.
  constexpr uint32_t kCount = 300;
  constexpr uint32_t kRaw = 0x4000;
  auto rva = [](uint32_t k) { return kRaw + 0x1000 * k; };
  auto raw = [](uint32_t k) { return kRaw + 0x100 * k; };
  const std::vector<uint16_t> table = Join(
      Join(Block(rva(0), {0x3010}), Block(rva(1), {0x3000})),
      Join(Join(Block(rva(150), {0x30FC}), Block(rva(298), {0x3100})), Block(rva(299), {0x3020})));
  PeBuilder builder(GetParam());
  builder.ClearSections().SizeOfHeaders(kRaw).SizeOfImage(rva(kCount));
  for (uint32_t k = 0; k < kCount; ++k) builder.AddSection({rva(k), 0x1000, raw(k), 0x100});
  const uint32_t tableSize = 2 * static_cast<uint32_t>(table.size());
  std::vector<uint8_t> image = builder.Directory(kBaseRelocDirectory, rva(kCount - 1) + 0x80, tableSize).Build();
  for (size_t i = 0; i < table.size(); ++i)
    Put16(image, raw(kCount - 1) + 0x80 + 2 * static_cast<uint32_t>(i), table[i]);
  const uint32_t applied[] = {raw(0) + 0x10, raw(1), raw(150) + 0xFC, raw(299) + 0x20};
  for (uint32_t offset : applied) Put32(image, offset, 0x10000000 + offset);
  std::vector<uint8_t> expected = image;
  for (uint32_t offset : applied) Put32(expected, offset, 0x10000000 + offset + kDelta);

  RelocationCount count;
  EXPECT_EQ(Apply(image, kDelta, &count, GetParam()), expected);
  EXPECT_EQ(count.applied, 4u);
  EXPECT_EQ(count.rejected, 1u); // section 298's zero-filled part
}

TEST_P(Relocations, EveryTruncationStaysInsideTheFile) {
  std::vector<uint8_t> full = Layout(GetParam()).Directory(kBaseRelocDirectory, 0x2000, 24).Build();
  PutTable(full, Join(Block(0x1000, {0x3010, 0x31FC}), Block(0x3000, {0x3008, 0x31FC})));
  for (uint32_t size = 0x400; size <= full.size(); ++size) {
    const std::vector<uint8_t> image(full.begin(), full.begin() + size);
    RelocationCount count;
    const std::vector<uint8_t> after = Apply(image, kDelta, &count, GetParam());
    // Either the whole table is in the file, or none of it is read.
    if (size < kTableOffset + 24) {
      EXPECT_EQ(after, image);
      EXPECT_EQ(count.applied, 0u);
    } else {
      EXPECT_EQ(count.applied + count.rejected, 4u);
    }
  }
}

// 64-bit fields of a PE32+ image; the code section's raw data ends at RVA 0x1200, the image at
// 0x3200, with the data section's raw data (file offset 0x9F8 holds its last 8 bytes).
const EntryCase kDir64Cases[] = {
    {"DIR64 adds the whole delta to 8 bytes",
     Block(0x1000, {0xA010}),
     {{0x410, 8, 0x00000001800FFFF0ull, 0x00000002801FFFF0ull}},
     1,
     0},
    {"DIR64 and high-low side by side",
     Block(0x1000, {0xA010, 0x3020}),
     {{0x410, 8, 0x0000000180001000ull, 0x0000000280101000ull}, {0x420, 4, 0x80001000, 0x80101000}},
     2,
     0},
    {"DIR64 ending at the end of the raw data",
     Block(0x1000, {0xA1F8}),
     {{0x5F8, 8, 0x180000000ull, 0x280100000ull}},
     1,
     0},
    {"DIR64 straddling the end of the raw data is rejected",
     Block(0x1000, {0xA1FC}),
     {{0x5FC, 4, 0x80001000, 0x80001000}},
     0,
     1},
    {"DIR64 at the image's last 8 bytes", Block(0x3000, {0xA1F8}), {{0x9F8, 8, 0x180000000ull, 0x280100000ull}}, 1, 0},
    {"DIR64 passing the image's end is rejected", Block(0x3000, {0xA1FC}), {{0x9FC, 4, 0x80001000, 0x80001000}}, 0, 1},
};

TEST(RelocationsPe32Plus, Dir64FieldsAreAppliedOrRejected) {
  constexpr uint64_t kWideDelta = 0x0000000100100000ull; // loaded at 0x280100000 instead of 0x180000000
  for (const EntryCase& c : kDir64Cases) {
    SCOPED_TRACE(c.what);
    const uint32_t tableSize = 2 * static_cast<uint32_t>(c.table.size());
    std::vector<uint8_t> image =
        Layout(CodeWidth::Bits64).SizeOfImage(0x3200).Directory(kBaseRelocDirectory, 0x2000, tableSize).Build();
    PutTable(image, c.table);
    for (const Field& f : c.fields) PutField(image, f.offset, f.width, f.before);
    std::vector<uint8_t> expected = image;
    for (const Field& f : c.fields) PutField(expected, f.offset, f.width, f.after);

    RelocationCount count;
    EXPECT_EQ(Apply(image, kWideDelta, &count, CodeWidth::Bits64), expected);
    EXPECT_EQ(count.applied, c.applied);
    EXPECT_EQ(count.rejected, c.rejected);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Relocations, ::testing::ValuesIn(kBothWidths),
                         [](const ::testing::TestParamInfo<CodeWidth>& info) { return LayoutName(info.param); });

} // namespace
