// Builds small PE32 or PE32+ module files in memory for the tests, and maps them as the Windows loader
// does: a DOS header with e_lfanew, the PE signature, the file header, an optional header of a
// chosen declared size, data directories and section headers. Every field has a plain default;
// each test changes what it is about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/code_width.h"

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

struct TestDirectory {
  uint32_t rva = 0;
  uint32_t size = 0;
};

// Both layouts, for the tests that hold for each: PE32 (Bits32) and PE32+ (Bits64).
constexpr CodeWidth kBothWidths[] = {CodeWidth::Bits32, CodeWidth::Bits64};
inline const char* LayoutName(CodeWidth width) { return width == CodeWidth::Bits64 ? "Pe32Plus" : "Pe32"; }

class PeBuilder {
public:
  // One code section of 0x100 bytes at RVA 0x1000 whose raw data starts at 0x400 (not at the size
  // of headers, so a test can tell the two apart), in an image of 0x4000 bytes at 0x10000000; no
  // directory; every byte the headers and sections leave is 0.
  PeBuilder();
  // The same for a PE32+ image (Bits64): magic 0x20B, machine AMD64, an optional header of 240
  // bytes in its own layout, an image base of 0x180000000.
  explicit PeBuilder(CodeWidth width);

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
  PeBuilder& ImageBase(uint64_t value) {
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
  // Written at h + 120 + 8 * index (h + 136 + 8 * index in PE32+) whatever the declared sizes say
  // (a section header written later may cover it).
  PeBuilder& Directory(uint32_t index, uint32_t rva, uint32_t size) {
    directories_[index] = {rva, size};
    return *this;
  }
  PeBuilder& Relocations(uint32_t rva, uint32_t size) { return Directory(5, rva, size); }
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
  // Every byte behind the section table becomes filler that is never 0 and depends on its offset,
  // so a byte read from the wrong place shows (and is never passed over as a 0).
  PeBuilder& FillBehindSectionTable() {
    filled_ = true;
    return *this;
  }

  uint64_t ImageBase() const { return imageBase_; }
  CodeWidth Width() const { return width_; }
  // Where the optional header's fixed part ends and its directories start, from its start.
  uint32_t DirectoriesOffset() const { return width_ == CodeWidth::Bits64 ? 112 : 96; }
  uint32_t SizeOfImage() const { return sizeOfImage_; }
  TestDirectory Iat() const { return directories_[12]; }
  // Section k as it is, to read or to change.
  TestSection& Section(size_t k) { return sections_.at(k); }
  const TestSection& Section(size_t k) const { return sections_.at(k); }
  uint32_t SectionTableOffset() const { return peOffset_ + 24 + optionalHeaderSize_; }

  // The file.
  std::vector<uint8_t> Build() const;
  // The file as the loader maps it: the headers and each section's raw data placed at their RVAs,
  // in memorySize bytes (the size of image when 0). A section that declares no virtual size is
  // mapped as large as its raw data.
  std::vector<uint8_t> Map(const std::vector<uint8_t>& file, uint32_t memorySize = 0) const;

private:
  CodeWidth width_ = CodeWidth::Bits32;
  uint32_t peOffset_ = 0x80;
  uint16_t magic_ = 0x10B;
  uint16_t optionalHeaderSize_ = 224;
  uint64_t imageBase_ = 0x10000000;
  uint32_t sizeOfImage_ = 0x4000;
  uint32_t sizeOfHeaders_ = 0x200;
  uint32_t directoryCount_ = 16;
  TestDirectory directories_[16] = {};
  std::vector<TestSection> sections_;
  uint32_t fileSize_ = 0;
  bool hasFileSize_ = false;
  bool filled_ = false;
};

// Little-endian stores into a test buffer, growing it as needed, and loads from one (which throw
// std::out_of_range beyond its end).
void Put16(std::vector<uint8_t>& image, uint32_t offset, uint16_t value);
void Put32(std::vector<uint8_t>& image, uint32_t offset, uint32_t value);
void Put64(std::vector<uint8_t>& image, uint32_t offset, uint64_t value);
uint16_t Get16(const std::vector<uint8_t>& bytes, uint32_t offset);
uint32_t Get32(const std::vector<uint8_t>& bytes, uint32_t offset);
uint64_t Get64(const std::vector<uint8_t>& bytes, uint32_t offset);
