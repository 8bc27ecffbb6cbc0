// Builds an import directory into a test file image: descriptors and their terminator, then per
// module its lookup table and its IAT (a copy of the lookup table, as in a file before the loader
// binds it), then the hint/name entries and the module names. The layout tells a test where each
// part lies, so it can break exactly one of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/code_width.h"

struct TestImport {
  std::string name; // function name, unless byOrdinal
  uint16_t hint = 0;
  bool byOrdinal = false;
  uint16_t ordinal = 0;
};

struct ImportLayout {
  uint32_t directoryRva = 0;          // descriptor 0
  std::vector<uint32_t> lookupRvas;   // per module
  std::vector<uint32_t> iatRvas;      // per module: slot i at iatRvas[m] + slot size * i
  std::vector<uint32_t> hintNameRvas; // per module and function, in order (0 for an ordinal)
  std::vector<uint32_t> moduleNameRvas;
  uint32_t end = 0;        // the first RVA behind everything written
  uint32_t fileOffset = 0; // of directoryRva
  // The file offset of rva, in the stretch written.
  uint32_t Offset(uint32_t rva) const { return rva - directoryRva + fileOffset; }
};

class ImportBuilder {
public:
  // Lookup entries and slots of 4 bytes (Bits32, PE32) or 8 (Bits64, PE32+).
  explicit ImportBuilder(CodeWidth width = CodeWidth::Bits32) : slotSize_(width == CodeWidth::Bits64 ? 8 : 4) {}
  uint32_t SlotSize() const { return slotSize_; }

  // Starts the next module's descriptor.
  ImportBuilder& Module(std::string name) {
    modules_.push_back({std::move(name), {}, true});
    return *this;
  }
  ImportBuilder& Name(std::string function, uint16_t hint = 0) {
    modules_.back().imports.push_back({std::move(function), hint, false, 0});
    return *this;
  }
  ImportBuilder& Ordinal(uint16_t ordinal) {
    modules_.back().imports.push_back({"", 0, true, ordinal});
    return *this;
  }
  // The current module's descriptor has OriginalFirstThunk 0: its IAT is its lookup table.
  ImportBuilder& WithoutLookupTable() {
    modules_.back().lookupTable = false;
    return *this;
  }

  // Writes everything from rva on, at file offset fileOffset of image (grown as needed).
  ImportLayout Write(std::vector<uint8_t>& image, uint32_t rva, uint32_t fileOffset) const;

private:
  struct PendingModule {
    std::string name;
    std::vector<TestImport> imports;
    bool lookupTable;
  };
  std::vector<PendingModule> modules_;
  uint32_t slotSize_;
};
