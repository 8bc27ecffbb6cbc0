// Writing memory page by page: each page in one call, up to the first page that refuses.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tests/standin/process/page_write.h"

namespace {

using standin::kPageSize;

struct FakeMemory {
  std::set<uint32_t> writablePages;
  std::vector<std::pair<uint32_t, uint32_t>> calls = {};
  std::vector<uint8_t> received = {};

  // A refused call is still logged in calls but adds nothing to received, so a test can tell what
  // was tried from what arrived.
  standin::PageWriter Writer() {
    return [this](uint32_t address, const uint8_t* bytes, uint32_t size) {
      calls.emplace_back(address, size);
      EXPECT_LE(address % kPageSize + uint64_t{size}, kPageSize) << "stretch crosses a page";
      if (writablePages.count(address - address % kPageSize) == 0) return false;
      received.insert(received.end(), bytes, bytes + size);
      return true;
    };
  }
};

std::vector<uint8_t> Counting(size_t size) {
  std::vector<uint8_t> bytes(size);
  // As 7 is odd, the pattern runs through all 256 byte values before repeating, so data shifted by
  // less than 256 bytes does not compare equal.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  return bytes;
}

TEST(PageWrite, StopsAtTheFirstPageThatRefuses) {
  FakeMemory memory{{0x10000, 0x11000, 0x13000}};
  const std::vector<uint8_t> bytes = Counting(0x3000);
  // 0x800 bytes fit in the first page and 0x1000 in the second, then 0x12000 refuses: 0x1800 in
  // total. Page 0x13000 is writable so that going on after the refusal would show up as a fourth
  // call.
  EXPECT_EQ(standin::WritePagewise(bytes.data(), 0x10800, 0x3000, memory.Writer()), 0x1800u);
  EXPECT_EQ(memory.calls,
            (std::vector<std::pair<uint32_t, uint32_t>>{{0x10800, 0x800}, {0x11000, 0x1000}, {0x12000, 0x1000}}));
  EXPECT_EQ(memory.received, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 0x1800));
}

TEST(PageWrite, StopsAtTheEndOfTheAddressSpace) {
  FakeMemory memory{{0xFFFFF000}};
  const std::vector<uint8_t> bytes = Counting(0x200);
  EXPECT_EQ(standin::WritePagewise(bytes.data(), 0xFFFFFF00, 0x200, memory.Writer()), 0x100u);
  EXPECT_EQ(memory.calls, (std::vector<std::pair<uint32_t, uint32_t>>{{0xFFFFFF00, 0x100}}));
  // A size of zero makes no call even at a writable page, so the count stays at the one call of
  // the write before.
  EXPECT_EQ(standin::WritePagewise(bytes.data(), 0xFFFFF000, 0, memory.Writer()), 0u);
  EXPECT_EQ(memory.calls.size(), 1u);
}

} // namespace
