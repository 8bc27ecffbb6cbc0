#include "tests/support/pe_builder.h"

#include <algorithm>
#include <cstring>

PeBuilder::PeBuilder() { sections_.push_back({0x1000, 0x100, 0x400, 0x200}); }

PeBuilder::PeBuilder(CodeWidth width) : PeBuilder() {
  if (width != CodeWidth::Bits64) return;
  width_ = width;
  magic_ = 0x20B;
  optionalHeaderSize_ = 240;
  imageBase_ = 0x180000000ull;
}

// A gap before offset becomes 0: a store at 0x80 into 0x40 bytes leaves 0x82 bytes.
void Put16(std::vector<uint8_t>& image, uint32_t offset, uint16_t value) {
  if (image.size() < offset + 2u) image.resize(offset + 2u);
  image[offset] = static_cast<uint8_t>(value);
  image[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& image, uint32_t offset, uint32_t value) {
  Put16(image, offset, static_cast<uint16_t>(value));
  Put16(image, offset + 2, static_cast<uint16_t>(value >> 16));
}

void Put64(std::vector<uint8_t>& image, uint32_t offset, uint64_t value) {
  Put32(image, offset, static_cast<uint32_t>(value));
  Put32(image, offset + 4, static_cast<uint32_t>(value >> 32));
}

uint16_t Get16(const std::vector<uint8_t>& bytes, uint32_t offset) {
  return static_cast<uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

uint32_t Get32(const std::vector<uint8_t>& bytes, uint32_t offset) {
  return Get16(bytes, offset) | static_cast<uint32_t>(Get16(bytes, offset + 2)) << 16;
}

uint64_t Get64(const std::vector<uint8_t>& bytes, uint32_t offset) {
  return Get32(bytes, offset) | static_cast<uint64_t>(Get32(bytes, offset + 4)) << 32;
}

std::vector<uint8_t> PeBuilder::Build() const {
  std::vector<uint8_t> image(0x40, 0);
  image[0] = 'M';
  image[1] = 'Z';
  Put32(image, 0x3C, peOffset_);

  const uint32_t h = peOffset_;
  Put32(image, h, 0x00004550); // "PE\0\0"
  const bool plus = width_ == CodeWidth::Bits64;
  Put16(image, h + 4, plus ? 0x8664 : 0x014C); // AMD64 or i386
  Put16(image, h + 6, static_cast<uint16_t>(sections_.size()));
  Put16(image, h + 20, optionalHeaderSize_);
  Put16(image, h + 22, plus ? 0x2022 : 0x2102); // executable, DLL; large addresses or 32-bit

  const uint32_t optional = h + 24;
  Put16(image, optional, magic_);
  if (plus)
    Put64(image, optional + 24, imageBase_);
  else
    Put32(image, optional + 28, static_cast<uint32_t>(imageBase_));
  Put32(image, optional + 32, 0x1000); // section alignment
  Put32(image, optional + 36, 0x200);  // file alignment
  Put32(image, optional + 56, sizeOfImage_);
  Put32(image, optional + 60, sizeOfHeaders_);
  const uint32_t directories = optional + DirectoriesOffset();
  Put32(image, directories - 4, directoryCount_);
  for (uint32_t i = 0; i < 16; ++i) {
    if (directories_[i].rva == 0 && directories_[i].size == 0) continue;
    Put32(image, directories + 8 * i, directories_[i].rva);
    Put32(image, directories + 4 + 8 * i, directories_[i].size);
  }

  uint32_t at = SectionTableOffset();
  const uint32_t tableEnd = at + 40 * static_cast<uint32_t>(sections_.size());
  uint32_t end = tableEnd;
  image.resize(std::max<size_t>(image.size(), end));
  for (size_t k = 0; k < sections_.size(); ++k, at += 40) {
    const TestSection& s = sections_[k];
    std::memset(&image[at], 0, 40);
    if (s.name != nullptr) {
      std::memcpy(&image[at], s.name, std::min<size_t>(std::strlen(s.name), 8));
    } else {
      image[at] = '.';
      image[at + 1] = 's';
      image[at + 2] = static_cast<uint8_t>('0' + k);
    }
    Put32(image, at + 8, s.virtualSize);
    Put32(image, at + 12, s.virtualAddress);
    Put32(image, at + 16, s.rawSize);
    Put32(image, at + 20, s.rawPointer);
    Put32(image, at + 36, s.characteristics);
    end = std::max(end, s.rawPointer + s.rawSize);
  }
  image.resize(std::max<size_t>(image.size(), end));
  if (hasFileSize_) image.resize(fileSize_);
  if (filled_)
    for (uint32_t o = tableEnd; o < image.size(); ++o) image[o] = static_cast<uint8_t>(1 + o * 13 % 255);
  return image;
}

std::vector<uint8_t> PeBuilder::Map(const std::vector<uint8_t>& file, uint32_t memorySize) const {
  std::vector<uint8_t> memory(memorySize != 0 ? memorySize : sizeOfImage_);
  auto copy = [&](uint32_t from, uint32_t to, uint32_t count) {
    // Stops at the end of the file or of the memory, whichever is first; what is not copied stays
    // 0.
    for (uint32_t i = 0; i < count && from + i < file.size() && to + i < memory.size(); ++i)
      memory[to + i] = file[from + i];
  };
  copy(0, 0, sizeOfHeaders_);
  for (const TestSection& s : sections_)
    copy(s.rawPointer, s.virtualAddress, s.virtualSize != 0 ? std::min(s.rawSize, s.virtualSize) : s.rawSize);
  return memory;
}
