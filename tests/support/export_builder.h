// Builds export directories for the tests: the directory, its three tables and its texts, laid out
// one after the other, and a small PE file image holding one. Tests that are about a malformed
// field overwrite it through the layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/code_width.h"

struct TestFunction {
  uint32_t rva = 0;      // ignored when forwarder is set: the function is the forwarder's text
  std::string forwarder; // e.g. "NTDLL.RtlAllocateHeap"
};

struct TestName {
  std::string name;
  uint16_t index; // into functions
};

struct ExportSpec {
  uint32_t base = 1;
  std::vector<TestFunction> functions;
  std::vector<TestName> names; // in table order
};

// Offsets from the directory's start.
struct ExportLayout {
  uint32_t functions = 0;
  uint32_t names = 0;
  uint32_t ordinals = 0;
  uint32_t texts = 0; // the first name's text
  uint32_t size = 0;  // the whole directory
};

// The directory's bytes as they lie at rva.
std::vector<uint8_t> BuildExportDirectory(const ExportSpec& spec, uint32_t rva, ExportLayout* layout);

// A file image: code section at RVA 0x1000 (raw 0x400, 0x800 bytes), export section at RVA 0x2000
// (raw 0xC00, 0x400 bytes) holding the directory, declared with its size; PE32, or PE32+ for
// Bits64 (its directory is the same: RVAs of 4 bytes).
constexpr uint32_t kExportRva = 0x2000;
constexpr uint32_t kExportFileOffset = 0xC00;
constexpr uint32_t kExportSectionSize = 0x400;
std::vector<uint8_t> ExportImage(const ExportSpec& spec, ExportLayout* layout = nullptr,
                                 CodeWidth width = CodeWidth::Bits32);

// The same image as the loader maps it: each byte at its RVA (0x3000 bytes).
std::vector<uint8_t> LoadedExportImage(const std::vector<uint8_t>& file, CodeWidth width = CodeWidth::Bits32);
