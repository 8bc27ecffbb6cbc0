// Small PE32 modules built in code for the comparison tests: the file as it lies on disk and the
// image as the loader maps it. Every field has a plain default; a test changes what it is about.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/pe_builder.h"

namespace fixture {

struct Section {
  uint32_t virtualAddress;
  uint32_t virtualSize;
  uint32_t rawPointer;
  uint32_t rawSize;
};

struct PeModule {
  // One code section of 0x100 bytes at RVA 0x1000 whose raw data starts at 0x400, not at the
  // size of headers, and a data section holding the import address table.
  PeModule();

  uint32_t peOffset = 0x80;
  uint16_t magic = 0x10B;
  uint16_t optionalHeaderSize = 224;
  uint32_t imageBase = 0x10000000;
  uint32_t sizeOfImage = 0x3000;
  uint32_t sizeOfHeaders = 0x200;
  uint32_t directoryCount = 16;
  struct Directory {
    uint32_t rva;
    uint32_t size;
  };
  std::array<Directory, 16> directories{};
  std::vector<Section> sections;
  uint32_t fileSize = 0; // 0: the file ends with the last raw data

  Directory& Iat() { return directories[12]; }
  Directory& Relocations() { return directories[5]; }

  // Header fields where the builder writes them, so a test can spoil one.
  uint32_t OptionalHeader() const { return peOffset + 24; }
  uint32_t SectionTable() const { return OptionalHeader() + optionalHeaderSize; }

  // Every byte behind the section table is filler that is never 0 and depends on its offset, so a
  // byte read from the wrong place shows.
  std::vector<uint8_t> File() const;
  // The headers and each section's raw data placed at their RVAs, in memorySize bytes (the size
  // of image when 0), as the loader maps the file.
  std::vector<uint8_t> Map(const std::vector<uint8_t>& file, uint32_t memorySize = 0) const;
};

using ::Put16;
using ::Put32;
uint32_t Get32(const std::vector<uint8_t>& bytes, uint32_t offset);

// Writes bytes to path, replacing the file; throws std::runtime_error when it cannot.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace fixture
