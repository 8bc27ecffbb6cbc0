/*
 * Builds small PE images in memory with PeBuilder, changes a field or cuts the file, and checks
 * the status or the header values that the reader gives back. The two Read helpers always state
 * the width, so their results do not depend on the target width that is set for the whole process;
 * one test switches that width and sets it back. Offsets are counted from h, the place of the PE
 * signature, which is 0x80 in the built images. Tests on PeHeadersInBoth run once for each layout,
 * with the width as their parameter.
 */
#include "core/pe/pe_headers.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pe_builder.h"

namespace {

// The view only points into the vector, so the image has to live until the call returns. Callers
// that check fields pass their own PeHeaders and assert Ok first, since a failed read fills in
// nothing.
PeStatus Read(const std::vector<uint8_t>& image, PeHeaders* out, CodeWidth width = CodeWidth::Bits32) {
  return ReadPeHeadersAs(ByteView{image.data(), static_cast<uint32_t>(image.size())}, width, out);
}

// For tests that look at the status alone; the headers read are dropped.
PeStatus Read(const std::vector<uint8_t>& image, CodeWidth width = CodeWidth::Bits32) {
  PeHeaders headers;
  return Read(image, &headers, width);
}

// What holds for PE32 and PE32+ alike.
class PeHeadersInBoth : public ::testing::TestWithParam<CodeWidth> {};

TEST(PeHeaders, ReadsTheValuesOfAMinimalImage) {
  const std::vector<uint8_t> image = PeBuilder()
                                         .ImageBase(0x10000000)
                                         .SizeOfImage(0x5000)
                                         .SizeOfHeaders(0x200)
                                         .Directory(kBaseRelocDirectory, 0x4000, 0x80)
                                         .Iat(0x2000, 0x30)
                                         .Build();
  PeHeaders pe;
  ASSERT_EQ(Read(image, &pe), PeStatus::Ok);
  EXPECT_EQ(pe.peOffset, 0x80u);
  EXPECT_EQ(pe.optionalHeaderSize, 224u);
  EXPECT_EQ(pe.imageBase, 0x10000000u);
  EXPECT_EQ(pe.sizeOfImage, 0x5000u);
  EXPECT_EQ(pe.sizeOfHeaders, 0x200u);
  EXPECT_EQ(pe.directoryCount, 16u);
  EXPECT_EQ(pe.iatRva, 0x2000u);
  EXPECT_EQ(pe.iatSize, 0x30u);
  EXPECT_EQ(pe.relocRva, 0x4000u);
  EXPECT_EQ(pe.relocSize, 0x80u);
  EXPECT_EQ(pe.sectionCount, 1u);
  // 248 is the 4-byte signature, the 20-byte file header and the 224-byte optional header, which
  // puts the table at 0x178.
  EXPECT_EQ(pe.sectionTableOffset, 0x80u + 248u);
  EXPECT_STREQ(pe.firstSection.name, ".s0");
  EXPECT_EQ(pe.firstSection.virtualAddress, 0x1000u);
  EXPECT_EQ(pe.firstSection.virtualSize, 0x100u);
  EXPECT_EQ(pe.firstSection.rawPointer, 0x400u);
  EXPECT_EQ(pe.firstSection.rawSize, 0x200u);
  EXPECT_EQ(pe.firstSection.characteristics, 0x60000020u);
}

// A file too short to hold the two signature bytes counts as having no signature, not as having a
// header outside the file.
TEST_P(PeHeadersInBoth, NoMzSignature) {
  std::vector<uint8_t> image = PeBuilder(GetParam()).Build();
  image[0] = 'Z';
  image[1] = 'M';
  EXPECT_EQ(Read(image, GetParam()), PeStatus::NotMz);
  EXPECT_EQ(Read(std::vector<uint8_t>{}, GetParam()), PeStatus::NotMz);
  EXPECT_EQ(Read(std::vector<uint8_t>{'M'}, GetParam()), PeStatus::NotMz);
}

TEST_P(PeHeadersInBoth, DosHeaderCutBeforeLfanew) {
  std::vector<uint8_t> image = PeBuilder(GetParam()).Build();
  image.resize(0x3C + 3); // e_lfanew one byte short
  EXPECT_EQ(Read(image, GetParam()), PeStatus::HeaderOutsideFile);
}

TEST_P(PeHeadersInBoth, LfanewBeyondTheFile) {
  std::vector<uint8_t> image = PeBuilder(GetParam()).Build();
  // An offset equal to the file size points at the first byte past the end, the smallest value
  // with nothing of the header in the file.
  Put32(image, 0x3C, static_cast<uint32_t>(image.size()));
  EXPECT_EQ(Read(image, GetParam()), PeStatus::HeaderOutsideFile);
  // In 32 bits 0xFFFFFFFE + 4 gives 2, which would pass a plain comparison with the file size.
  Put32(image, 0x3C, 0xFFFFFFFE); // h + 4 would wrap
  EXPECT_EQ(Read(image, GetParam()), PeStatus::HeaderOutsideFile);
}

// The 120 bytes are 24 for the signature and file header and 96 for the PE32 optional header
// before its directories. The pair of sizes pins the limit from both sides, and shows that each
// side has a status of its own.
TEST(PeHeaders, OptionalHeaderFixedPartOneShort) {
  // Signature, file header and optional header up to its directories: 120 bytes from h.
  EXPECT_EQ(Read(PeBuilder().FileSize(0x80 + 119).Build()), PeStatus::HeaderOutsideFile);
  // Exactly 120: the headers are in, but the section table behind them is not.
  EXPECT_EQ(Read(PeBuilder().FileSize(0x80 + 120).Build()), PeStatus::SectionTableOutsideFile);
}

TEST_P(PeHeadersInBoth, NoPeSignature) {
  std::vector<uint8_t> image = PeBuilder(GetParam()).Build();
  image[0x80 + 3] = 1; // "PE\0\1"
  EXPECT_EQ(Read(image, GetParam()), PeStatus::NoPeSignature);
}

// Only the magic is changed and the rest keeps the PE32 layout, so the magic alone decides the
// refusal.
TEST(PeHeaders, Pe32PlusIsNotPe32) { EXPECT_EQ(Read(PeBuilder().Magic(0x20B).Build()), PeStatus::NotPe32); }

TEST_P(PeHeadersInBoth, NoSection) {
  EXPECT_EQ(Read(PeBuilder(GetParam()).ClearSections().Build(), GetParam()), PeStatus::NoSection);
}

// A section header takes 40 bytes, so one section needs table + 40 bytes of file and two need
// table + 80.
TEST_P(PeHeadersInBoth, SectionHeaderCutByEndOfFile) {
  const PeBuilder one(GetParam());
  const uint32_t table = one.SectionTableOffset();
  EXPECT_EQ(Read(PeBuilder(one).FileSize(table + 39).Build(), GetParam()), PeStatus::SectionTableOutsideFile);
  // Exactly the table: the headers are complete even though the raw data is missing.
  EXPECT_EQ(Read(PeBuilder(one).FileSize(table + 40).Build(), GetParam()), PeStatus::Ok);

  // With 79 bytes the first header is whole and only the second lacks a byte. The read still
  // fails, so the whole table is checked and not just the header that is kept in firstSection.
  PeBuilder two(GetParam());
  two.AddSection({0x2000, 0x100, 0x600, 0x200});
  EXPECT_EQ(Read(PeBuilder(two).FileSize(table + 79).Build(), GetParam()), PeStatus::SectionTableOutsideFile);
  EXPECT_EQ(Read(PeBuilder(two).FileSize(table + 80).Build(), GetParam()), PeStatus::Ok);
}

TEST(PeHeaders, SectionTableBehindALargerOptionalHeader) {
  // Regression: the section table used to be taken at h + 248, right behind a 224-byte optional
  // header, whatever SizeOfOptionalHeader said.
  std::vector<uint8_t> image = PeBuilder().OptionalHeaderSize(240).Build();
  // The decoys at 0x180 and 0x184 lie in the last 16 bytes of the 240-byte optional header, which
  // ends at 0x188 where the real table starts. A reader with a fixed offset of 248 would return
  // them as the first section's size and address.
  Put32(image, 0x80 + 248 + 8, 0xDEAD);  // decoy virtual size where the old code looked
  Put32(image, 0x80 + 248 + 12, 0xBEEF); // decoy virtual address
  PeHeaders pe;
  ASSERT_EQ(Read(image, &pe), PeStatus::Ok);
  EXPECT_EQ(pe.sectionTableOffset, 0x80u + 24u + 240u);
  EXPECT_EQ(pe.firstSection.virtualSize, 0x100u);
  EXPECT_EQ(pe.firstSection.virtualAddress, 0x1000u);
  EXPECT_EQ(pe.firstSection.rawPointer, 0x400u);
}

// The fixed part takes 96 bytes and 13 directories of 8 bytes take 104, which makes 200. Directory
// 13 would start at 0x160, on the first section's name, so a reader that went by the directory
// count alone would give a nonzero RVA.
TEST(PeHeaders, SectionTableBehindASmallerOptionalHeader) {
  // 200 bytes hold directories 0 to 12, so the IAT is still read.
  const std::vector<uint8_t> image = PeBuilder().OptionalHeaderSize(200).Iat(0x1000, 0x20).Build();
  PeHeaders pe;
  ASSERT_EQ(Read(image, &pe), PeStatus::Ok);
  EXPECT_EQ(pe.sectionTableOffset, 0x80u + 24u + 200u);
  EXPECT_EQ(pe.firstSection.virtualAddress, 0x1000u);
  EXPECT_EQ(pe.iatRva, 0x1000u);
  EXPECT_EQ(pe.iatSize, 0x20u);
  EXPECT_EQ(pe.directories[13].rva, 0u); // would lie in the section table
}

// 96 + 12 * 8 = 192, so the declared size leaves out the IAT, although the directory count is not
// lowered.
TEST(PeHeaders, DirectoryBeyondTheDeclaredOptionalHeaderReadsAsZero) {
  // 192 bytes end just before directory 12; the section header standing there is not a directory.
  const std::vector<uint8_t> image = PeBuilder().OptionalHeaderSize(192).Iat(0x1000, 0x20).Build();
  PeHeaders pe;
  ASSERT_EQ(Read(image, &pe), PeStatus::Ok);
  EXPECT_EQ(pe.iatRva, 0u);
  EXPECT_EQ(pe.iatSize, 0u);
  EXPECT_EQ(pe.directories[12].rva, 0u);
  EXPECT_EQ(pe.firstSection.virtualAddress, 0x1000u);
}

// The IAT is directory 12, counted from 0, so a count of 13 is the least that includes it. The
// optional header keeps its usual size here, so only the count makes the difference.
TEST_P(PeHeadersInBoth, TwelveDirectoriesHaveNoIat) {
  PeHeaders pe;
  ASSERT_EQ(Read(PeBuilder(GetParam()).DirectoryCount(12).Iat(0x1000, 0x20).Build(), &pe, GetParam()), PeStatus::Ok);
  EXPECT_EQ(pe.iatRva, 0u);
  EXPECT_EQ(pe.iatSize, 0u);
  ASSERT_EQ(Read(PeBuilder(GetParam()).DirectoryCount(13).Iat(0x1000, 0x20).Build(), &pe, GetParam()), PeStatus::Ok);
  EXPECT_EQ(pe.iatRva, 0x1000u);
  EXPECT_EQ(pe.iatSize, 0x20u);
}

// The count is reported as the file has it, but must not bound the reading: 0xFFFFFFFF entries of
// 8 bytes would also overflow a 32-bit size.
TEST_P(PeHeadersInBoth, HugeDirectoryCountReadsOnlyWhatTheHeaderHolds) {
  PeHeaders pe;
  ASSERT_EQ(Read(PeBuilder(GetParam()).DirectoryCount(0xFFFFFFFF).Iat(0x1000, 0x20).Build(), &pe, GetParam()),
            PeStatus::Ok);
  EXPECT_EQ(pe.directoryCount, 0xFFFFFFFFu);
  EXPECT_EQ(pe.iatRva, 0x1000u);
}

TEST_P(PeHeadersInBoth, ReadsAnySectionHeader) {
  const std::vector<uint8_t> image = PeBuilder(GetParam()).AddSection({0x2000, 0x300, 0x600, 0x400}).Build();
  const ByteView file{image.data(), static_cast<uint32_t>(image.size())};
  PeHeaders pe;
  ASSERT_EQ(ReadPeHeadersAs(file, GetParam(), &pe), PeStatus::Ok);
  ASSERT_EQ(pe.sectionCount, 2u);
  SectionHeader second;
  // Indexes start at 0, so 1 is the added section, and 2, equal to sectionCount, is the first one
  // refused.
  ASSERT_TRUE(ReadSectionHeader(file, pe, 1, &second));
  EXPECT_STREQ(second.name, ".s1");
  EXPECT_EQ(second.virtualAddress, 0x2000u);
  EXPECT_EQ(second.virtualSize, 0x300u);
  EXPECT_EQ(second.rawPointer, 0x600u);
  EXPECT_EQ(second.rawSize, 0x400u);
  EXPECT_FALSE(ReadSectionHeader(file, pe, 2, &second));
  EXPECT_EQ(second.virtualAddress, 0x2000u); // untouched
}

// Eight characters fill the name field and leave no room for a zero in the file. The reader has to
// add one in its own copy, or the string comparison would run on into whatever follows.
TEST(PeHeaders, EightByteSectionNameIsTerminated) {
  std::vector<uint8_t> image = PeBuilder().Build();
  std::memcpy(&image[0x80 + 248], "ABCDEFGH", 8);
  PeHeaders pe;
  ASSERT_EQ(Read(image, &pe), PeStatus::Ok);
  EXPECT_STREQ(pe.firstSection.name, "ABCDEFGH");
}

// The missing section is the only fault, so the image base in this file is readable. The marks set
// beforehand show that nothing is stored before the whole read has succeeded.
TEST_P(PeHeadersInBoth, FailureLeavesTheOutputUntouched) {
  PeHeaders pe;
  pe.imageBase = 0x1234;
  pe.sectionCount = 99;
  EXPECT_EQ(Read(PeBuilder(GetParam()).ClearSections().Build(), &pe, GetParam()), PeStatus::NoSection);
  EXPECT_EQ(pe.imageBase, 0x1234u);
  EXPECT_EQ(pe.sectionCount, 99u);
}

// The texts are compared word for word, so a change to the wording has to be made here too.
TEST(PeHeaders, StatusTexts) {
  EXPECT_STREQ(PeStatusText(PeStatus::NotMz), "no MZ signature");
  EXPECT_STREQ(PeStatusText(PeStatus::HeaderOutsideFile), "PE header outside the file");
  EXPECT_STREQ(PeStatusText(PeStatus::NoPeSignature), "no PE signature");
  EXPECT_STREQ(PeStatusText(PeStatus::NotPe32), "not a PE32 image");
  EXPECT_STREQ(PeStatusText(PeStatus::NotPe32Plus), "not a PE32+ image");
  EXPECT_STREQ(PeStatusText(PeStatus::NoSection), "no section");
  EXPECT_STREQ(PeStatusText(PeStatus::SectionTableOutsideFile), "section table outside the file");
}

TEST(PeHeadersPe32Plus, ReadsTheValuesInItsOwnLayout) {
  // PE32+ has no BaseOfData: its 8-byte ImageBase starts where PE32's BaseOfData stands.
  const std::vector<uint8_t> image = PeBuilder(CodeWidth::Bits64)
                                         .ImageBase(0x00007FF612340000ull)
                                         .SizeOfImage(0x5000)
                                         .Directory(kBaseRelocDirectory, 0x4000, 0x80)
                                         .Iat(0x2000, 0x30)
                                         .Build();
  PeHeaders pe;
  ASSERT_EQ(Read(image, &pe, CodeWidth::Bits64), PeStatus::Ok);
  EXPECT_EQ(pe.width, CodeWidth::Bits64);
  EXPECT_EQ(pe.optionalHeaderSize, 240u);
  // The base needs more than 32 bits, so a read of its low half alone would give 0x12340000 and
  // fail.
  EXPECT_EQ(pe.imageBase, 0x00007FF612340000ull);
  EXPECT_EQ(pe.sizeOfImage, 0x5000u);
  EXPECT_EQ(pe.directoryCount, 16u);
  EXPECT_EQ(pe.iatRva, 0x2000u);
  EXPECT_EQ(pe.relocRva, 0x4000u);
  EXPECT_EQ(pe.relocSize, 0x80u);
  EXPECT_EQ(pe.sectionTableOffset, 0x80u + 24u + 240u);
  EXPECT_EQ(pe.firstSection.virtualAddress, 0x1000u);
}

// One file and the width it is read with; the two need not agree, which is what the first cases
// are about.
struct LayoutCase {
  const char* what;
  PeBuilder builder;
  uint32_t fileSize; // 0: as built
  CodeWidth readAs;
  PeStatus status;
};

const LayoutCase kLayoutCases[] = {
    {"a PE32 file in a 64-bit scan", PeBuilder(), 0, CodeWidth::Bits64, PeStatus::NotPe32Plus},
    {"a PE32+ file in a 32-bit scan", PeBuilder(CodeWidth::Bits64), 0, CodeWidth::Bits32, PeStatus::NotPe32},
    // The fixed part of a PE32+ optional header is 112 bytes: 136 from h.
    {"PE32+ fixed part one short", PeBuilder(CodeWidth::Bits64), 0x80 + 135, CodeWidth::Bits64,
     PeStatus::HeaderOutsideFile},
    {"PE32+ fixed part whole, no section table", PeBuilder(CodeWidth::Bits64), 0x80 + 136, CodeWidth::Bits64,
     PeStatus::SectionTableOutsideFile},
    {"PE32+ optional header cut to its fixed part", PeBuilder(CodeWidth::Bits64).OptionalHeaderSize(112), 0,
     CodeWidth::Bits64, PeStatus::Ok},
};

TEST(PeHeadersPe32Plus, TheScansWidthPicksTheLayout) {
  for (const LayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(c.what);
    // The case is const, so the size is set on a copy and the table stays as it was.
    PeBuilder builder = c.builder;
    if (c.fileSize != 0) builder.FileSize(c.fileSize);
    EXPECT_EQ(Read(builder.Build(), c.readAs), c.status);
  }
}

// 112 + 11 * 8 = 200, which ends with directory 10. The second file declares 216 = 112 + 13 * 8,
// just enough for the IAT.
TEST(PeHeadersPe32Plus, DirectoriesPastTheDeclaredSizeReadAsZero) {
  // 200 bytes hold 11 directories behind the 112-byte fixed part: the IAT (12) is not among them.
  PeHeaders pe;
  const std::vector<uint8_t> cut = PeBuilder(CodeWidth::Bits64).OptionalHeaderSize(200).Iat(0x1000, 0x20).Build();
  ASSERT_EQ(Read(cut, &pe, CodeWidth::Bits64), PeStatus::Ok);
  EXPECT_EQ(pe.iatRva, 0u);
  EXPECT_EQ(pe.directories[10].rva, 0u);
  const std::vector<uint8_t> whole = PeBuilder(CodeWidth::Bits64).OptionalHeaderSize(216).Iat(0x1000, 0x20).Build();
  ASSERT_EQ(Read(whole, &pe, CodeWidth::Bits64), PeStatus::Ok);
  EXPECT_EQ(pe.iatRva, 0x1000u);
  EXPECT_EQ(pe.iatSize, 0x20u);
}

// ReadPeHeaders takes no width and goes by the target width. The first expectation needs that
// width to be 32 bits on entry, so any test that changes it has to put it back.
TEST(PeHeadersPe32Plus, TheDebuggeesWidthIsTheDefault) {
  const std::vector<uint8_t> image = PeBuilder(CodeWidth::Bits64).Build();
  const ByteView file{image.data(), static_cast<uint32_t>(image.size())};
  PeHeaders pe;
  EXPECT_EQ(ReadPeHeaders(file, &pe), PeStatus::NotPe32);
  UseTargetWidth(CodeWidth::Bits64);
  EXPECT_EQ(ReadPeHeaders(file, &pe), PeStatus::Ok);
  // Restored for the tests that follow. The checks above are EXPECT and not ASSERT, so a failure
  // there does not skip this line.
  UseTargetWidth(CodeWidth::Bits32);
  // A base above 4 GB: cut to 32 bits it would read 0x80000000.
  EXPECT_EQ(pe.imageBase, 0x180000000ull);
}

// Gives each TEST_P above one run for each width in kBothWidths, with the layout's name in the
// test name.
INSTANTIATE_TEST_SUITE_P(Layouts, PeHeadersInBoth, ::testing::ValuesIn(kBothWidths),
                         [](const ::testing::TestParamInfo<CodeWidth>& info) { return LayoutName(info.param); });

} // namespace
