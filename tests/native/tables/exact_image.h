// A test file image copied into a heap block of exactly its size, so that any read beyond it
// stops the test under AddressSanitizer, with the headers read from it (as the debuggee's loader
// reads them, unless a width is given).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/pe/image_bytes.h"
#include "core/pe/pe_headers.h"

struct ExactImage {
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  PeHeaders pe;

  explicit ExactImage(const std::vector<uint8_t>& image, CodeWidth width = TargetWidth())
      : bytes(new uint8_t[image.empty() ? 1 : image.size()]), size(static_cast<uint32_t>(image.size())) {
    if (size > 0) std::memcpy(bytes.get(), image.data(), size);
    EXPECT_EQ(ReadPeHeadersAs(View(), width, &pe), PeStatus::Ok);
  }
  ByteView View() const { return ByteView{bytes.get(), size}; }
  FileImageBytes Image() const { return FileImageBytes(View(), pe); }
};
