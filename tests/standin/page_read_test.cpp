// Reading memory page by page: readable pages arrive, the others keep the caller's bytes.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tests/standin/process/page_read.h"

namespace {

using standin::kPageSize;

// Differs from the 0x11 that the fake scribbles before a refusal, so a scribble leaking into the
// caller's buffer fails the comparison.
constexpr uint8_t kUntouched = 0xEE;

// The page number is mixed in so that equal offsets in neighbouring pages differ: 0x10000 gives
// 0x10, 0x11000 gives 0x11.
uint8_t ByteOf(uint32_t address) { return static_cast<uint8_t>(address ^ (address >> 12)); }

// Memory where the listed pages can be read; every call must stay within one page.
struct FakeMemory {
  std::set<uint32_t> readablePages;
  std::vector<std::pair<uint32_t, uint32_t>> calls = {};

  standin::PageReader Reader() {
    // The reader holds a pointer to this object, so the FakeMemory must outlive it.
    return [this](uint32_t address, uint8_t* into, uint32_t size) {
      calls.emplace_back(address, size);
      EXPECT_LE(address % kPageSize + uint64_t{size}, kPageSize) << "stretch crosses a page";
      for (uint32_t i = 0; i < size; ++i) into[i] = 0x11; // a failed read may scribble
      if (readablePages.count(address - address % kPageSize) == 0) return false;
      for (uint32_t i = 0; i < size; ++i) into[i] = ByteOf(address + i);
      return true;
    };
  }
};

TEST(PageRead, UnreadablePageInTheMiddleKeepsTheCallersBytes) {
  FakeMemory memory{{0x10000, 0x12000}};
  // Starting half a page in makes the range touch three pages. The outer two give 0x800 bytes
  // each, hence the expected 0x1000, and the refusal in the middle must not stop the third call.
  const uint32_t start = 0x10800;
  std::vector<uint8_t> buffer(0x2000, kUntouched); // 0x800 + 0x1000 + 0x800

  EXPECT_EQ(standin::ReadPagewise(buffer.data(), start, 0x2000, memory.Reader()), 0x1000u);

  for (uint32_t i = 0; i < buffer.size(); ++i) {
    uint32_t address = start + i;
    bool readable = address < 0x11000 || address >= 0x12000;
    ASSERT_EQ(buffer[i], readable ? ByteOf(address) : kUntouched) << std::hex << address;
  }
  EXPECT_EQ(memory.calls.size(), 3u);
}

TEST(PageRead, StretchInsideOnePageIsOneRead) {
  FakeMemory memory{{0x10000}};
  uint8_t buffer[16] = {};
  // 0x10FF0 + 16 is exactly 0x11000, so the stretch ends on the page boundary and the next page
  // must not be asked for.
  EXPECT_EQ(standin::ReadPagewise(buffer, 0x10FF0, sizeof buffer, memory.Reader()), 16u);
  EXPECT_EQ(buffer[15], ByteOf(0x10FFF));
  ASSERT_EQ(memory.calls.size(), 1u);
  EXPECT_EQ(memory.calls[0], std::make_pair(0x10FF0u, 16u));
}

TEST(PageRead, NothingToRead) {
  FakeMemory memory{{0x10000}};
  uint8_t buffer[1] = {kUntouched};
  EXPECT_EQ(standin::ReadPagewise(buffer, 0x10000, 0, memory.Reader()), 0u);
  EXPECT_TRUE(memory.calls.empty());
  EXPECT_EQ(buffer[0], kUntouched);
}

TEST(PageRead, StopsAtTheEndOfTheAddressSpace) {
  FakeMemory memory{{0xFFFFF000}};
  std::vector<uint8_t> buffer(0x200, kUntouched);
  // Only 0x100 bytes lie between 0xFFFFFF00 and the top of 32 bits. The rest has no address and
  // must not wrap round to 0.
  EXPECT_EQ(standin::ReadPagewise(buffer.data(), 0xFFFFFF00, 0x200, memory.Reader()), 0x100u);
  EXPECT_EQ(buffer[0xFF], ByteOf(0xFFFFFFFF));
  EXPECT_EQ(buffer[0x100], kUntouched);
}

} // namespace
