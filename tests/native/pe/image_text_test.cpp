// The text reader of module images: names and forwarders are cut to 255 characters, yet only a
// text that ends (a NUL before the image does, within the bytes a name may take) is one.
#include "core/pe/image_bytes.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct TextCase {
  const char* what;
  std::string bytes; // the image's bytes from the text on, to the image's end
  bool read;
  std::string text; // when read
};

TEST(ImageText, OnlyATextThatEndsIsRead) {
  const uint32_t scan = kMaxImageTextScan;
  const TextCase cases[] = {
      {"a name", std::string("crc32\0rest", 10), true, "crc32"},
      {"the empty text", std::string(1, '\0'), true, ""},
      {"ending at the image's last byte", "crc32" + std::string(1, '\0'), true, "crc32"},
      {"255 characters", std::string(255, 'n') + '\0', true, std::string(255, 'n')},
      {"300 characters, cut", std::string(300, 'n') + '\0' + "rest", true, std::string(255, 'n')},
      {"ending at the last byte looked at", std::string(scan - 1, 'n') + '\0', true, std::string(255, 'n')},
      {"12 characters to the image's end", std::string(12, 'n'), false, ""},
      {"300 characters to the image's end", std::string(300, 'n'), false, ""},
      {"its end beyond the bytes looked at", std::string(scan, 'n') + '\0', false, ""},
      {"nothing at all", "", false, ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    const WindowImageBytes image(0x2000, ByteView{bytes.data(), static_cast<uint32_t>(bytes.size())});
    char out[kMaxImageText];
    ASSERT_EQ(ReadImageText(image, 0x2000, out), c.read);
    if (c.read) EXPECT_EQ(std::string(out), c.text);
  }
}

TEST(ImageText, NoReadPassesTheEndOfTheAddressSpace) {
  std::vector<uint8_t> bytes(16, 'n');
  const WindowImageBytes unended(0xFFFFFFF0, ByteView{bytes.data(), 16});
  char out[kMaxImageText];
  EXPECT_FALSE(ReadImageText(unended, 0xFFFFFFF0, out));
  bytes[15] = 0;
  const WindowImageBytes ended(0xFFFFFFF0, ByteView{bytes.data(), 16});
  ASSERT_TRUE(ReadImageText(ended, 0xFFFFFFF0, out));
  EXPECT_EQ(std::string(out), std::string(15, 'n'));
}

} // namespace
