#include "core/report/status_text.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr size_t kGuard = 16;
constexpr uint8_t kGuardByte = 0xA5;

// Formats into a buffer of capacity bytes followed by guard bytes, checks that nothing beyond
// capacity was written and that the text is terminated inside it, and returns the text.
std::string Format(size_t capacity, int32_t k, int32_t count, const std::string& path) {
  std::vector<char> buffer(capacity + kGuard, static_cast<char>(kGuardByte));
  FormatModuleStatus(buffer.data(), capacity, k, count, path.c_str());
  for (size_t i = capacity; i < buffer.size(); ++i)
    EXPECT_EQ(static_cast<uint8_t>(buffer[i]), kGuardByte) << "written at " << i;
  if (capacity == 0) return "(untouched)";
  const void* end = std::memchr(buffer.data(), '\0', capacity);
  EXPECT_NE(end, nullptr) << "not terminated";
  return end != nullptr ? std::string(buffer.data()) : std::string();
}

struct StatusCase {
  size_t capacity;
  int32_t k;
  int32_t count;
  const char* path;
  const char* expected;
};

// "[3/12] " is 7 characters and "C:\dir\file.dll" 15: 22 in all, 23 with the NUL.
const StatusCase kCases[] = {
    {64, 3, 12, "C:\\dir\\file.dll", "[3/12] C:\\dir\\file.dll"},
    {23, 3, 12, "C:\\dir\\file.dll", "[3/12] C:\\dir\\file.dll"}, // exact fit
    {22, 3, 12, "C:\\dir\\file.dll", "[3/12] ...ir\\file.dll"},   // one over
    {13, 3, 12, "C:\\dir\\file.dll", "[3/12] ...ll"},
    {11, 3, 12, "C:\\dir\\file.dll", "[3/12] ..."}, // room for the dots alone
    {10, 3, 12, "C:\\dir\\file.dll", "[3/12] "},    // not even for them
    {8, 3, 12, "C:\\dir\\file.dll", "[3/12] "},     // the counter alone fits
    {4, 3, 12, "C:\\dir\\file.dll", "[3/"},         // the counter is cut
    {1, 3, 12, "C:\\dir\\file.dll", ""},
    {0, 3, 12, "C:\\dir\\file.dll", "(untouched)"},
    {8, 3, 12, "", "[3/12] "},
    {20, 100000, 100000, "C:\\dir\\file.dll", "[100000/100000] ..."},
    {32, -1, INT32_MIN, "x.dll", "[-1/-2147483648] x.dll"},
};

TEST(StatusText, CounterAndPathCutToTheBuffer) {
  for (const StatusCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", path " << c.path);
    EXPECT_EQ(Format(c.capacity, c.k, c.count, c.path), c.expected);
  }
}

TEST(StatusText, LongestPathKeepsItsFileNameInAStatusBuffer) {
  // A 259-character path, the longest a module path can be, in the worker's 260-byte buffer.
  const std::string name = "\\module.dll";
  const std::string path = "C:\\" + std::string(259 - 3 - name.size(), 'd') + name;
  ASSERT_EQ(path.size(), 259u);

  const std::string text = Format(260, 41, 120, path);
  // "[41/120] " takes 9 of the 259 characters, "..." 3: the path's last 247 stay.
  EXPECT_EQ(text, "[41/120] ..." + path.substr(259 - 247));
  EXPECT_EQ(text.size(), 259u);
}

} // namespace
