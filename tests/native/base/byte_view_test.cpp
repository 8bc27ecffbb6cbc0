#include "core/base/byte_view.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

const uint8_t kBytes[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
const ByteView kView{kBytes, sizeof kBytes};

TEST(ByteView, ContainsOnlyWholeRanges) {
  EXPECT_TRUE(kView.Contains(0, 6));
  EXPECT_TRUE(kView.Contains(6, 0));
  EXPECT_TRUE(kView.Contains(2, 4));
  EXPECT_FALSE(kView.Contains(3, 4)); // one byte beyond
  EXPECT_FALSE(kView.Contains(7, 0));
  EXPECT_FALSE(kView.Contains(0, 7));
}

TEST(ByteView, ContainsDoesNotWrap) {
  EXPECT_FALSE(kView.Contains(UINT32_MAX, 2));
  EXPECT_FALSE(kView.Contains(2, UINT32_MAX));
  EXPECT_FALSE(kView.Contains(0xFFFFFFFC, 8));
}

TEST(ByteView, ReadsLittleEndian) {
  uint8_t b = 0;
  uint16_t w = 0;
  uint32_t d = 0;
  ASSERT_TRUE(kView.Read8(5, &b));
  ASSERT_TRUE(kView.Read16(1, &w));
  ASSERT_TRUE(kView.Read32(2, &d));
  EXPECT_EQ(b, 0x66);
  EXPECT_EQ(w, 0x3322);
  EXPECT_EQ(d, 0x66554433u);
}

TEST(ByteView, ReadOutsideFailsAndLeavesOutput) {
  uint8_t b = 0xAB;
  uint16_t w = 0xABCD;
  uint32_t d = 0xDEADBEEF;
  EXPECT_FALSE(kView.Read8(6, &b));
  EXPECT_FALSE(kView.Read16(5, &w));
  EXPECT_FALSE(kView.Read32(3, &d));
  EXPECT_FALSE(kView.Read32(UINT32_MAX - 1, &d));
  EXPECT_EQ(b, 0xAB);
  EXPECT_EQ(w, 0xABCD);
  EXPECT_EQ(d, 0xDEADBEEFu);
}

TEST(ByteView, EmptyViewReadsNothing) {
  const ByteView empty;
  uint8_t b = 0;
  EXPECT_TRUE(empty.Contains(0, 0));
  EXPECT_FALSE(empty.Read8(0, &b));
}

} // namespace
