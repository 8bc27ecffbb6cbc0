#include "core/base/dump_text.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>

#include <gtest/gtest.h>

namespace {

uint32_t Count(const char* dump) { return DumpByteCount(dump, 256); }

TEST(DumpByteCount, HexDigitsHalved) {
  EXPECT_EQ(Count("8BFF"), 2u);
  EXPECT_EQ(Count("90"), 1u);
  EXPECT_EQ(Count("E8 1A2B0000"), 5u);    // 11 characters, one separator
  EXPECT_EQ(Count("64:A1 00000000"), 6u); // 14 characters, two separators: a 6-byte instruction
  EXPECT_EQ(Count("66:35 3412"), 4u);
  EXPECT_EQ(Count("8bff"), 2u);
}

TEST(DumpByteCount, ShortOrEmptyDumpsCountNothing) {
  EXPECT_EQ(Count(""), 0u);
  EXPECT_EQ(Count("9"), 0u);
  EXPECT_EQ(Count(": "), 0u);
  EXPECT_EQ(DumpByteCount(nullptr, 256), 0u);
  EXPECT_EQ(Count("???"), 0u);
}

TEST(DumpByteCount, OddDigitCountRoundsDown) {
  EXPECT_EQ(Count("123"), 1u);
  EXPECT_EQ(Count("12 345"), 2u);
}

TEST(DumpByteCount, ReadsNoMoreThanTheCapacity) {
  char field[256];
  std::memset(field, 'A', sizeof field); // unterminated, as a host field may be
  EXPECT_EQ(DumpByteCount(field, sizeof field), 128u);
  EXPECT_EQ(DumpByteCount("ABCDEF", 3), 1u);
  EXPECT_EQ(DumpByteCount("ABCDEF", 0), 0u);
}

TEST(DumpByteCount, StopsAtTheFirstNul) {
  const char dump[] = "90\0FFFF";
  EXPECT_EQ(DumpByteCount(dump, sizeof dump), 1u);
}

TEST(IsXorCandidate, OpcodesThirtyToThirtyFiveButThirtyThree) {
  EXPECT_TRUE(IsXorCandidate("30E4"));
  EXPECT_TRUE(IsXorCandidate("31C0"));
  EXPECT_TRUE(IsXorCandidate("32C9"));
  EXPECT_TRUE(IsXorCandidate("34 05"));
  EXPECT_TRUE(IsXorCandidate("35 78563412"));
  EXPECT_FALSE(IsXorCandidate("33C0"));
  EXPECT_FALSE(IsXorCandidate("36:31C0")); // segment prefix
  EXPECT_FALSE(IsXorCandidate("66:35 3412"));
  EXPECT_FALSE(IsXorCandidate("80F0 05"));
  EXPECT_FALSE(IsXorCandidate("81F0 78563412"));
  EXPECT_FALSE(IsXorCandidate("83F0 05"));
  EXPECT_FALSE(IsXorCandidate("3"));
  EXPECT_FALSE(IsXorCandidate(""));
  EXPECT_FALSE(IsXorCandidate(nullptr));
}

TEST(IsXorCandidate, SelectionTable) {
  const char* const hex = "0123456789ABCDEF";
  for (const char* first = hex; *first != '\0'; ++first) {
    for (const char* second = hex; *second != '\0'; ++second) {
      const char dump[] = {*first, *second, 'C', '0', '\0'};
      const bool expected = *first == '3' && std::strchr("01245", *second) != nullptr;
      EXPECT_EQ(IsXorCandidate(dump), expected) << dump;
    }
  }
}

TEST(IsZeroingXor, ExactlyTheElevenListedPairs) {
  const std::set<std::pair<int, int>> listed = {
      {0x30, 0xE4}, {0x30, 0xED}, {0x30, 0xFF},                             // ah, ch, bh
      {0x31, 0xC0}, {0x31, 0xD2}, {0x31, 0xDB},                             // eax, edx, ebx
      {0x32, 0xC0}, {0x32, 0xC9}, {0x32, 0xD2}, {0x32, 0xDB}, {0x32, 0xF6}, // al, cl, dl, bl, dh
  };
  int found = 0;
  for (int opcode = 0; opcode < 256; ++opcode) {
    for (int modrm = 0; modrm < 256; ++modrm) {
      const bool zeroing = IsZeroingXor(static_cast<uint8_t>(opcode), static_cast<uint8_t>(modrm));
      EXPECT_EQ(zeroing, listed.count({opcode, modrm}) == 1) << opcode << " " << modrm;
      if (zeroing) ++found;
    }
  }
  EXPECT_EQ(found, 11);
  EXPECT_FALSE(IsZeroingXor(0x31, 0xC9)); // xor ecx,ecx is reported
}

} // namespace
