#include "core/pe/pe_headers.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pe_builder.h"

namespace {

PeStatus Read(const std::vector<uint8_t>& image, PeHeaders* out) {
  return ReadPeHeaders(ByteView{image.data(), static_cast<uint32_t>(image.size())}, out);
}

PeStatus Read(const std::vector<uint8_t>& image) {
  PeHeaders headers;
  return Read(image, &headers);
}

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
  EXPECT_EQ(pe.sectionTableOffset, 0x80u + 248u);
  EXPECT_STREQ(pe.firstSection.name, ".s0");
  EXPECT_EQ(pe.firstSection.virtualAddress, 0x1000u);
  EXPECT_EQ(pe.firstSection.virtualSize, 0x100u);
  EXPECT_EQ(pe.firstSection.rawPointer, 0x400u);
  EXPECT_EQ(pe.firstSection.rawSize, 0x200u);
  EXPECT_EQ(pe.firstSection.characteristics, 0x60000020u);
}

TEST(PeHeaders, NoMzSignature) {
  std::vector<uint8_t> image = PeBuilder().Build();
  image[0] = 'Z';
  image[1] = 'M';
  EXPECT_EQ(Read(image), PeStatus::NotMz);
  EXPECT_EQ(Read(std::vector<uint8_t>{}), PeStatus::NotMz);
  EXPECT_EQ(Read(std::vector<uint8_t>{'M'}), PeStatus::NotMz);
}

TEST(PeHeaders, DosHeaderCutBeforeLfanew) {
  std::vector<uint8_t> image = PeBuilder().Build();
  image.resize(0x3C + 3); // e_lfanew one byte short
  EXPECT_EQ(Read(image), PeStatus::HeaderOutsideFile);
}

TEST(PeHeaders, LfanewBeyondTheFile) {
  std::vector<uint8_t> image = PeBuilder().Build();
  Put32(image, 0x3C, static_cast<uint32_t>(image.size()));
  EXPECT_EQ(Read(image), PeStatus::HeaderOutsideFile);
  Put32(image, 0x3C, 0xFFFFFFFE); // h + 4 would wrap
  EXPECT_EQ(Read(image), PeStatus::HeaderOutsideFile);
}

TEST(PeHeaders, OptionalHeaderFixedPartOneShort) {
  // Signature, file header and optional header up to its directories: 120 bytes from h.
  EXPECT_EQ(Read(PeBuilder().FileSize(0x80 + 119).Build()), PeStatus::HeaderOutsideFile);
  // Exactly 120: the headers are in, but the section table behind them is not.
  EXPECT_EQ(Read(PeBuilder().FileSize(0x80 + 120).Build()), PeStatus::SectionTableOutsideFile);
}

TEST(PeHeaders, NoPeSignature) {
  std::vector<uint8_t> image = PeBuilder().Build();
  image[0x80 + 3] = 1; // "PE\0\1"
  EXPECT_EQ(Read(image), PeStatus::NoPeSignature);
}

TEST(PeHeaders, Pe32PlusIsNotPe32) { EXPECT_EQ(Read(PeBuilder().Magic(0x20B).Build()), PeStatus::NotPe32); }

TEST(PeHeaders, NoSection) { EXPECT_EQ(Read(PeBuilder().ClearSections().Build()), PeStatus::NoSection); }

TEST(PeHeaders, SectionHeaderCutByEndOfFile) {
  const PeBuilder one;
  const uint32_t table = one.SectionTableOffset();
  EXPECT_EQ(Read(PeBuilder(one).FileSize(table + 39).Build()), PeStatus::SectionTableOutsideFile);
  // Exactly the table: the headers are complete even though the raw data is missing.
  EXPECT_EQ(Read(PeBuilder(one).FileSize(table + 40).Build()), PeStatus::Ok);

  PeBuilder two;
  two.AddSection({0x2000, 0x100, 0x600, 0x200});
  EXPECT_EQ(Read(PeBuilder(two).FileSize(table + 79).Build()), PeStatus::SectionTableOutsideFile);
  EXPECT_EQ(Read(PeBuilder(two).FileSize(table + 80).Build()), PeStatus::Ok);
}

TEST(PeHeaders, SectionTableBehindALargerOptionalHeader) {
  // Regression: the section table used to be taken at h + 248, right behind a 224-byte optional
  // header, whatever SizeOfOptionalHeader said.
  std::vector<uint8_t> image = PeBuilder().OptionalHeaderSize(240).Build();
  Put32(image, 0x80 + 248 + 8, 0xDEAD);  // decoy virtual size where the old code looked
  Put32(image, 0x80 + 248 + 12, 0xBEEF); // decoy virtual address
  PeHeaders pe;
  ASSERT_EQ(Read(image, &pe), PeStatus::Ok);
  EXPECT_EQ(pe.sectionTableOffset, 0x80u + 24u + 240u);
  EXPECT_EQ(pe.firstSection.virtualSize, 0x100u);
  EXPECT_EQ(pe.firstSection.virtualAddress, 0x1000u);
  EXPECT_EQ(pe.firstSection.rawPointer, 0x400u);
}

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

TEST(PeHeaders, TwelveDirectoriesHaveNoIat) {
  PeHeaders pe;
  ASSERT_EQ(Read(PeBuilder().DirectoryCount(12).Iat(0x1000, 0x20).Build(), &pe), PeStatus::Ok);
  EXPECT_EQ(pe.iatRva, 0u);
  EXPECT_EQ(pe.iatSize, 0u);
  ASSERT_EQ(Read(PeBuilder().DirectoryCount(13).Iat(0x1000, 0x20).Build(), &pe), PeStatus::Ok);
  EXPECT_EQ(pe.iatRva, 0x1000u);
  EXPECT_EQ(pe.iatSize, 0x20u);
}

TEST(PeHeaders, HugeDirectoryCountReadsOnlyWhatTheHeaderHolds) {
  PeHeaders pe;
  ASSERT_EQ(Read(PeBuilder().DirectoryCount(0xFFFFFFFF).Iat(0x1000, 0x20).Build(), &pe), PeStatus::Ok);
  EXPECT_EQ(pe.directoryCount, 0xFFFFFFFFu);
  EXPECT_EQ(pe.iatRva, 0x1000u);
}

TEST(PeHeaders, ReadsAnySectionHeader) {
  const std::vector<uint8_t> image = PeBuilder().AddSection({0x2000, 0x300, 0x600, 0x400}).Build();
  const ByteView file{image.data(), static_cast<uint32_t>(image.size())};
  PeHeaders pe;
  ASSERT_EQ(ReadPeHeaders(file, &pe), PeStatus::Ok);
  ASSERT_EQ(pe.sectionCount, 2u);
  SectionHeader second;
  ASSERT_TRUE(ReadSectionHeader(file, pe, 1, &second));
  EXPECT_STREQ(second.name, ".s1");
  EXPECT_EQ(second.virtualAddress, 0x2000u);
  EXPECT_EQ(second.virtualSize, 0x300u);
  EXPECT_EQ(second.rawPointer, 0x600u);
  EXPECT_EQ(second.rawSize, 0x400u);
  EXPECT_FALSE(ReadSectionHeader(file, pe, 2, &second));
  EXPECT_EQ(second.virtualAddress, 0x2000u); // untouched
}

TEST(PeHeaders, EightByteSectionNameIsTerminated) {
  std::vector<uint8_t> image = PeBuilder().Build();
  std::memcpy(&image[0x80 + 248], "ABCDEFGH", 8);
  PeHeaders pe;
  ASSERT_EQ(Read(image, &pe), PeStatus::Ok);
  EXPECT_STREQ(pe.firstSection.name, "ABCDEFGH");
}

TEST(PeHeaders, FailureLeavesTheOutputUntouched) {
  PeHeaders pe;
  pe.imageBase = 0x1234;
  pe.sectionCount = 99;
  EXPECT_EQ(Read(PeBuilder().ClearSections().Build(), &pe), PeStatus::NoSection);
  EXPECT_EQ(pe.imageBase, 0x1234u);
  EXPECT_EQ(pe.sectionCount, 99u);
}

TEST(PeHeaders, StatusTexts) {
  EXPECT_STREQ(PeStatusText(PeStatus::NotMz), "no MZ signature");
  EXPECT_STREQ(PeStatusText(PeStatus::HeaderOutsideFile), "PE header outside the file");
  EXPECT_STREQ(PeStatusText(PeStatus::NoPeSignature), "no PE signature");
  EXPECT_STREQ(PeStatusText(PeStatus::NotPe32), "not a PE32 image");
  EXPECT_STREQ(PeStatusText(PeStatus::NoSection), "no section");
  EXPECT_STREQ(PeStatusText(PeStatus::SectionTableOutsideFile), "section table outside the file");
}

} // namespace
