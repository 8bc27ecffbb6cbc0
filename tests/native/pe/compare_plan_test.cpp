#include "core/pe/compare_plan.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/code_width.h"
#include "tests/native/in_width.h"
#include "tests/support/pe_builder.h"

namespace {

// First section 0x800 bytes at RVA 0x1000, raw data 0x800 bytes at file offset 0x400 (size of
// headers is 0x200, so the two offsets differ); image 0x4000 bytes; IAT elsewhere.
PeHeaders Headers() {
  PeHeaders pe;
  pe.sizeOfImage = 0x4000;
  pe.sizeOfHeaders = 0x200;
  pe.iatRva = 0x2000;
  pe.iatSize = 0x40;
  pe.firstSection.virtualAddress = 0x1000;
  pe.firstSection.virtualSize = 0x800;
  pe.firstSection.rawPointer = 0x400;
  pe.firstSection.rawSize = 0x800;
  return pe;
}

constexpr uint32_t kBase = 0x10000000;
constexpr uint32_t kFileSize = 0x2000;

ScanPlan Plan(const PeHeaders& pe, uint64_t base = kBase, uint32_t fileSize = kFileSize) {
  ScanPlan plan;
  EXPECT_EQ(PlanStretch(pe, base, fileSize, &plan), PlanStatus::Ok);
  return plan;
}

TEST(ComparePlan, OrdinaryModuleComparesItsFirstSection) {
  const ScanPlan plan = Plan(Headers());
  EXPECT_EQ(plan.memoryStart, kBase + 0x1000);
  EXPECT_EQ(plan.fileOffset, 0x400u); // the raw-data pointer, not the size of headers
  EXPECT_EQ(plan.length, 0x800u);
  EXPECT_EQ(plan.fileLength, 0x800u);
  EXPECT_FALSE(plan.iatLeftOut);
}

TEST(ComparePlan, IatOpeningTheSectionIsLeftOut) {
  PeHeaders pe = Headers();
  pe.iatRva = 0x1000;
  const ScanPlan plan = Plan(pe);
  EXPECT_TRUE(plan.iatLeftOut);
  EXPECT_EQ(plan.memoryStart, kBase + 0x1000 + 0x40);
  EXPECT_EQ(plan.fileOffset, 0x400u + 0x40);
  EXPECT_EQ(plan.length, 0x800u - 0x40);
  EXPECT_EQ(plan.fileLength, 0x800u - 0x40);
}

TEST(ComparePlan, IatLargerThanTheSectionIsRefused) {
  PeHeaders pe = Headers();
  pe.iatRva = 0x1000;
  pe.iatSize = 0x801;
  ScanPlan plan;
  plan.length = 77;
  EXPECT_EQ(PlanStretch(pe, kBase, kFileSize, &plan), PlanStatus::IatTooLarge);
  EXPECT_EQ(plan.length, 77u); // untouched

  pe.iatSize = 0x800; // exactly the section: nothing left to compare
  const ScanPlan empty = Plan(pe);
  EXPECT_EQ(empty.length, 0u);
  EXPECT_EQ(empty.fileLength, 0u);
}

TEST(ComparePlan, StretchIsCutAtTheEndOfTheImage) {
  PeHeaders pe = Headers();
  pe.sizeOfImage = 0x1300; // the section's virtual size reaches 0x500 beyond
  EXPECT_EQ(Plan(pe).length, 0x300u);
  EXPECT_EQ(Plan(pe).fileLength, 0x300u);

  pe.sizeOfImage = 0x1000; // the section starts at the image's end
  EXPECT_EQ(Plan(pe).length, 0u);
  pe.sizeOfImage = 0x800; // and beyond it
  EXPECT_EQ(Plan(pe).length, 0u);
}

TEST(ComparePlan, SystemDllStretchIsCutAtTheEndOfTheImage) {
  PeHeaders pe = Headers();
  pe.iatRva = 0x1000;
  pe.sizeOfImage = 0x1100;
  EXPECT_EQ(Plan(pe).length, 0x100u - 0x40);
  pe.sizeOfImage = 0x1020; // the IAT itself reaches beyond the image
  EXPECT_EQ(Plan(pe).length, 0u);
}

TEST(ComparePlan, OnlyRawDataIsCompared) {
  PeHeaders pe = Headers();
  pe.firstSection.rawSize = 0x300; // the rest of the section is zero-filled by the loader
  ScanPlan plan = Plan(pe);
  EXPECT_EQ(plan.length, 0x800u);
  EXPECT_EQ(plan.fileLength, 0x300u);

  pe.iatRva = 0x1000;
  plan = Plan(pe);
  EXPECT_EQ(plan.fileLength, 0x300u - 0x40);

  pe.firstSection.rawSize = 0x20; // raw data smaller than the IAT
  EXPECT_EQ(Plan(pe).fileLength, 0u);
}

TEST(ComparePlan, OnlyBytesInsideTheFileAreCompared) {
  const PeHeaders pe = Headers();
  EXPECT_EQ(Plan(pe, kBase, 0x400 + 0x123).fileLength, 0x123u);
  EXPECT_EQ(Plan(pe, kBase, 0x400 + 0x800).fileLength, 0x800u); // exact
  EXPECT_EQ(Plan(pe, kBase, 0x400 + 0x7FF).fileLength, 0x7FFu); // one short
  EXPECT_EQ(Plan(pe, kBase, 0x400).fileLength, 0u);             // offset at the end
  EXPECT_EQ(Plan(pe, kBase, 0x100).fileLength, 0u);             // offset beyond
  EXPECT_EQ(Plan(pe, kBase, 0x100).length, 0x800u);
}

TEST(ComparePlan, RawPointerNearTheTopDoesNotWrap) {
  PeHeaders pe = Headers();
  pe.iatRva = 0x1000;
  pe.firstSection.rawPointer = 0xFFFFFFF0;
  const ScanPlan plan = Plan(pe);
  EXPECT_EQ(plan.fileLength, 0u);
  EXPECT_EQ(plan.fileOffset, UINT32_MAX);
}

TEST(ComparePlan, StretchPastTheAddressSpaceIsRefused) {
  const PeHeaders pe = Headers();
  ScanPlan plan;
  EXPECT_EQ(PlanStretch(pe, 0xFFFFF000, kFileSize, &plan), PlanStatus::ImageOutsideAddressSpace);
  EXPECT_EQ(PlanStretch(pe, 0xFFFFF000 - 0x7FF, kFileSize, &plan), PlanStatus::ImageOutsideAddressSpace);
  // Ending exactly at 2^32 is fine: the last byte is at 0xFFFFFFFF.
  ASSERT_EQ(PlanStretch(pe, 0xFFFFF000 - 0x800, kFileSize, &plan), PlanStatus::Ok);
  EXPECT_EQ(plan.memoryStart, 0xFFFFF800u);
  EXPECT_EQ(plan.length, 0x800u);
}

class ComparePlanInWidth : public InWidth {};

TEST_P(ComparePlanInWidth, StretchPastTheTopOfItsAddressSpaceIsRefused) {
  const PeHeaders pe = Headers();
  const uint64_t top = AddressSpaceTop();
  ScanPlan plan;
  EXPECT_EQ(PlanStretch(pe, top - 0x1000, kFileSize, &plan), PlanStatus::ImageOutsideAddressSpace);
  EXPECT_EQ(PlanStretch(pe, top - 0x1800 + 1, kFileSize, &plan), PlanStatus::ImageOutsideAddressSpace);
  ASSERT_EQ(PlanStretch(pe, top - 0x1800, kFileSize, &plan), PlanStatus::Ok);
  EXPECT_EQ(plan.memoryStart, top - 0x800);
  // A base at the top or so near 2^64 that the section's address wraps past 0 plans nothing.
  for (const uint64_t base : {top, UINT64_MAX - 0xFFF, UINT64_MAX - 0xF})
    EXPECT_EQ(PlanStretch(pe, base, kFileSize, &plan), PlanStatus::ImageOutsideAddressSpace) << std::hex << base;
  EXPECT_STREQ(PlanStatusText(PlanStatus::ImageOutsideAddressSpace), GetParam() == CodeWidth::Bits64
                                                                         ? "image outside the 64-bit address space"
                                                                         : "image outside the 32-bit address space");
}

TEST_P(ComparePlanInWidth, PlansAStretchFromABuiltImage) {
  // The whole path: file image of the debuggee's layout, headers, plan. Raw data cut short by the
  // end of the file; a 64-bit module above 4 GB.
  const uint64_t base = GetParam() == CodeWidth::Bits64 ? 0x7FF812340000ull : 0x00400000;
  const std::vector<uint8_t> image =
      PeBuilder(GetParam()).SizeOfHeaders(0x200).Iat(0x1000, 0x10).FileSize(0x480).Build();
  PeHeaders pe;
  ASSERT_EQ(ReadPeHeaders(ByteView{image.data(), static_cast<uint32_t>(image.size())}, &pe), PeStatus::Ok);
  ASSERT_EQ(pe.width, GetParam());
  const ScanPlan plan = Plan(pe, base, static_cast<uint32_t>(image.size()));
  EXPECT_TRUE(plan.iatLeftOut);
  EXPECT_EQ(plan.memoryStart, base + 0x1010);
  EXPECT_EQ(plan.fileOffset, 0x410u);
  EXPECT_EQ(plan.length, 0xF0u);
  EXPECT_EQ(plan.fileLength, 0x70u);
}

INSTANTIATE_FOR_BOTH_WIDTHS(ComparePlanInWidth);

TEST(ComparePlan, PackedModulesAreSkippedUnlessNtdll) {
  PeHeaders pe = Headers();
  EXPECT_FALSE(SkipAsPacked(pe, false));
  pe.iatSize = 0;
  EXPECT_TRUE(SkipAsPacked(pe, false));
  EXPECT_FALSE(SkipAsPacked(pe, true));
  pe = Headers();
  pe.iatRva = 0;
  EXPECT_TRUE(SkipAsPacked(pe, false));
  EXPECT_FALSE(SkipAsPacked(pe, true));
}

TEST(ComparePlan, StatusTexts) {
  EXPECT_STREQ(PlanStatusText(PlanStatus::Ok), "ok");
  EXPECT_STREQ(PlanStatusText(PlanStatus::IatTooLarge), "IAT larger than the first section");
  EXPECT_STREQ(PlanStatusText(PlanStatus::ImageOutsideAddressSpace), "image outside the 32-bit address space");
}

} // namespace
