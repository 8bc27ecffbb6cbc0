// Writing a range of another process's memory page by page, as far as the pages let it.
#pragma once

#include <cstdint>
#include <functional>

#include "page_read.h"

namespace standin {

// Writes `size` bytes at `address`, a stretch that lies within one page; false if it cannot.
using PageWriter = std::function<bool(uint32_t address, const uint8_t* bytes, uint32_t size)>;

// Writes bytes[0, size) to [address, address + size), clipped at the end of the 32-bit address
// space, up to the first page that cannot be written. Returns the bytes written.
uint32_t WritePagewise(const uint8_t* bytes, uint32_t address, uint32_t size, const PageWriter& writePage);

} // namespace standin
