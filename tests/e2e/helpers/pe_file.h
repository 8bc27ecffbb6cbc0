// A real module file read the plain way (well-formed files only), for the values a test expects of
// a comparison: its sections, where an RVA lies in the file, where an export starts, which fields
// the loader relocates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

// A section header as the file holds it.
struct FileSection {
  uint32_t virtualAddress;
  uint32_t virtualSize;
  uint32_t rawPointer;
  uint32_t rawSize;
  std::string name; // its 8 name bytes up to the first NUL
  uint32_t characteristics;
};

class PeFile {
public:
  // Throws std::runtime_error when the file cannot be read or is no PE32 or PE32+ image.
  explicit PeFile(const std::string& path);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  uint64_t ImageBase() const { return imageBase_; }
  uint32_t SizeOfImage() const { return sizeOfImage_; }
  const std::vector<FileSection>& Sections() const { return sections_; }
  const FileSection& FirstSection() const { return sections_.at(0); }
  // Whether the import address table opens the first section (then it is left out of the compared
  // stretch).
  bool IatOpensFirstSection() const { return iatRva_ == FirstSection().virtualAddress; }

  // File offset of the byte at rva; throws when no section's raw data holds it.
  uint32_t FileOffset(uint32_t rva) const;
  uint32_t ExportRva(const std::string& name) const;

  struct Export {
    uint32_t rva;
    uint32_t ordinal;
    std::string name; // empty for one exported by ordinal only
  };
  // The export the hook search names rva by: the nearest at or below it in the section that holds
  // rva, forwarders left out; of several at that RVA the first in the name table, named ones
  // before unnamed ones. None when no export lies there.
  std::optional<Export> NearestExport(uint32_t rva) const;
  // rva as the hook search names it in module (its file name): "module!name", "module!name+0xOFF",
  // "module!#ordinal[+0xOFF]" from NearestExport, else "module+0xRVA".
  std::string CodeName(const std::string& module, uint32_t rva) const;
  // RVAs of the fields the loader relocates (32-bit ones in a PE32 image, 64-bit ones in a PE32+), in
  // [from, to).
  std::vector<uint32_t> RelocatedFields(uint32_t from, uint32_t to) const;

private:
  std::vector<uint8_t> bytes_;
  uint64_t imageBase_ = 0;
  bool wide_ = false; // PE32+
  uint32_t sizeOfImage_ = 0;
  uint32_t iatRva_ = 0;
  uint32_t exportRva_ = 0;
  uint32_t exportSize_ = 0;
  uint32_t relocRva_ = 0;
  uint32_t relocSize_ = 0;
  std::vector<FileSection> sections_;
};

} // namespace fixture
