// Reading a range of another process's memory page by page, so that the readable pages of a
// range arrive even when others in it cannot be read.
#pragma once

#include <cstdint>
#include <functional>

namespace standin {

constexpr uint32_t kPageSize = 0x1000;

// Reads `size` bytes at `address`, a stretch that lies within one page; false if it cannot.
using PageReader = std::function<bool(uint32_t address, uint8_t* into, uint32_t size)>;

// Fills buffer[0, size) from [address, address + size), clipped at the end of the 32-bit address
// space. Stretches that cannot be read keep what the buffer held. Returns the bytes read.
uint32_t ReadPagewise(uint8_t* buffer, uint32_t address, uint32_t size, const PageReader& readPage);

} // namespace standin
