// Builds small PE32 file images in memory for the tests: a DOS header with e_lfanew, the PE
// signature, the file header, an optional header of a chosen declared size, data directories and
// section headers. Every field has a plain default; each test changes what it is about.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t kCodeSection = 0x60000020;     // code, execute, read
constexpr uint32_t kDataSection = 0xC0000040;     // initialised data, read, write
constexpr uint32_t kReadOnlySection = 0x40000040; // initialised data, read

struct TestSection {
  uint32_t virtualAddress;
  uint32_t virtualSize;
  uint32_t rawPointer;
  uint32_t rawSize;
  uint32_t characteristics = kCodeSection;
  const char* name = nullptr; // up to 8 bytes; null gives ".s<k>" for section k
};

class PeBuilder {
public:
  PeBuilder();

  PeBuilder& PeOffset(uint32_t value) {
    peOffset_ = value;
    return *this;
  }
  PeBuilder& Magic(uint16_t value) {
    magic_ = value;
    return *this;
  }
  PeBuilder& OptionalHeaderSize(uint16_t value) {
    optionalHeaderSize_ = value;
    return *this;
  }
  PeBuilder& ImageBase(uint32_t value) {
    imageBase_ = value;
    return *this;
  }
  PeBuilder& SizeOfImage(uint32_t value) {
    sizeOfImage_ = value;
    return *this;
  }
  PeBuilder& SizeOfHeaders(uint32_t value) {
    sizeOfHeaders_ = value;
    return *this;
  }
  PeBuilder& DirectoryCount(uint32_t value) {
    directoryCount_ = value;
    return *this;
  }
  // Written at h + 120 + 8 * index whatever the declared sizes say (a section header written
  // later may cover it).
  PeBuilder& Directory(uint32_t index, uint32_t rva, uint32_t size);
  PeBuilder& Iat(uint32_t rva, uint32_t size) { return Directory(12, rva, size); }
  PeBuilder& ClearSections() {
    sections_.clear();
    return *this;
  }
  PeBuilder& AddSection(TestSection section) {
    sections_.push_back(section);
    return *this;
  }
  // Cuts or pads the image to exactly this many bytes; by default it ends with the last raw data.
  PeBuilder& FileSize(uint32_t value) {
    fileSize_ = value;
    hasFileSize_ = true;
    return *this;
  }

  uint32_t SectionTableOffset() const { return peOffset_ + 24 + optionalHeaderSize_; }
  std::vector<uint8_t> Build() const;

private:
  uint32_t peOffset_ = 0x80;
  uint16_t magic_ = 0x10B;
  uint16_t optionalHeaderSize_ = 224;
  uint32_t imageBase_ = 0x10000000;
  uint32_t sizeOfImage_ = 0x4000;
  uint32_t sizeOfHeaders_ = 0x200;
  uint32_t directoryCount_ = 16;
  uint32_t directories_[16][2] = {};
  std::vector<TestSection> sections_;
  uint32_t fileSize_ = 0;
  bool hasFileSize_ = false;
};

// Little-endian stores into a test buffer, growing it as needed.
void Put16(std::vector<uint8_t>& image, uint32_t offset, uint16_t value);
void Put32(std::vector<uint8_t>& image, uint32_t offset, uint32_t value);
