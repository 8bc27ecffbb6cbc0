#include "pe_file.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/pe_builder.h"

namespace fixture {

PeFile::PeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const uint32_t h = Get32(bytes_, 0x3C);
  const uint16_t magic = Get16(bytes_, h + 24);
  if (Get16(bytes_, 0) != 0x5A4D || Get32(bytes_, h) != 0x4550 || (magic != 0x10B && magic != 0x20B))
    throw std::runtime_error(path + " is no PE32 or PE32+ image");
  wide_ = magic == 0x20B;
  const uint32_t optional = h + 24;
  // PE32+ has an 8-byte ImageBase where PE32 has BaseOfData and a 4-byte one, and its
  // directories come 16 bytes later, after the wider stack and heap sizes.
  imageBase_ = wide_ ? Get32(bytes_, optional + 24) | uint64_t{Get32(bytes_, optional + 28)} << 32
                     : Get32(bytes_, optional + 28);
  sizeOfImage_ = Get32(bytes_, optional + 56);
  const uint32_t directories = optional + (wide_ ? 112 : 96);
  exportRva_ = Get32(bytes_, directories);
  exportSize_ = Get32(bytes_, directories + 4);
  relocRva_ = Get32(bytes_, directories + 8 * 5);
  relocSize_ = Get32(bytes_, directories + 4 + 8 * 5);
  iatRva_ = Get32(bytes_, directories + 8 * 12);
  uint32_t at = optional + Get16(bytes_, h + 20);
  for (uint16_t k = 0; k < Get16(bytes_, h + 6); ++k, at += 40) {
    const uint32_t characteristics = Get32(bytes_, at + 36); // first: the whole header lies in the file
    const std::string name(bytes_.begin() + at, bytes_.begin() + at + 8);
    sections_.push_back({Get32(bytes_, at + 12), Get32(bytes_, at + 8), Get32(bytes_, at + 20), Get32(bytes_, at + 16),
                         name.substr(0, name.find('\0')), characteristics});
  }
}

uint32_t PeFile::FileOffset(uint32_t rva) const {
  for (const FileSection& s : sections_) {
    if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize) return s.rawPointer + (rva - s.virtualAddress);
  }
  throw std::runtime_error("no raw data at RVA " + std::to_string(rva));
}

uint32_t PeFile::ExportRva(const std::string& name) const {
  const uint32_t directory = FileOffset(exportRva_);
  const uint32_t nameCount = Get32(bytes_, directory + 24);
  const uint32_t functions = FileOffset(Get32(bytes_, directory + 28));
  const uint32_t names = FileOffset(Get32(bytes_, directory + 32));
  const uint32_t ordinals = FileOffset(Get32(bytes_, directory + 36));
  for (uint32_t i = 0; i < nameCount; ++i) {
    const char* text = reinterpret_cast<const char*>(&bytes_.at(FileOffset(Get32(bytes_, names + 4 * i))));
    if (name == text) return Get32(bytes_, functions + 4 * Get16(bytes_, ordinals + 2 * i));
  }
  throw std::runtime_error("no export " + name);
}

std::optional<PeFile::Export> PeFile::NearestExport(uint32_t rva) const {
  const FileSection* holding = nullptr;
  for (const FileSection& s : sections_) {
    const uint32_t size = s.virtualSize != 0 ? s.virtualSize : s.rawSize;
    if (rva >= s.virtualAddress && rva - s.virtualAddress < size) {
      holding = &s;
      break;
    }
  }
  if (holding == nullptr || exportRva_ == 0) return std::nullopt;
  const uint32_t directory = FileOffset(exportRva_);
  const uint32_t ordinalBase = Get32(bytes_, directory + 16);
  const uint32_t functionCount = Get32(bytes_, directory + 20);
  const uint32_t nameCount = Get32(bytes_, directory + 24);
  const uint32_t functions = FileOffset(Get32(bytes_, directory + 28));
  const uint32_t names = nameCount ? FileOffset(Get32(bytes_, directory + 32)) : 0;
  const uint32_t ordinals = nameCount ? FileOffset(Get32(bytes_, directory + 36)) : 0;
  std::optional<Export> nearest;
  auto consider = [&](uint32_t index, std::string name) {
    const uint32_t at = Get32(bytes_, functions + 4 * index);
    const bool forwarded = at >= exportRva_ && at - exportRva_ < exportSize_;
    if (at == 0 || forwarded || at < holding->virtualAddress || at > rva) return;
    if (!nearest || at > nearest->rva) nearest = Export{at, ordinalBase + index, std::move(name)};
  };
  std::vector<bool> named(functionCount);
  for (uint32_t i = 0; i < nameCount; ++i) {
    const uint16_t index = Get16(bytes_, ordinals + 2 * i);
    if (index >= functionCount) continue;
    named[index] = true;
    consider(index, reinterpret_cast<const char*>(&bytes_.at(FileOffset(Get32(bytes_, names + 4 * i)))));
  }
  for (uint32_t index = 0; index < functionCount; ++index)
    if (!named[index]) consider(index, "");
  return nearest;
}

std::string PeFile::CodeName(const std::string& module, uint32_t rva) const {
  char text[512];
  const std::optional<Export> below = NearestExport(rva);
  if (!below) {
    std::snprintf(text, sizeof text, "%s+0x%X", module.c_str(), rva);
    return text;
  }
  std::string name = module + "!" + (below->name.empty() ? "#" + std::to_string(below->ordinal) : below->name);
  if (rva == below->rva) return name;
  std::snprintf(text, sizeof text, "%s+0x%X", name.c_str(), rva - below->rva);
  return text;
}

std::vector<uint32_t> PeFile::RelocatedFields(uint32_t from, uint32_t to) const {
  constexpr uint16_t kHighLow = 3;
  constexpr uint16_t kDir64 = 10;
  const uint16_t relocated = wide_ ? kDir64 : kHighLow;
  std::vector<uint32_t> fields;
  const uint32_t table = FileOffset(relocRva_);
  for (uint32_t at = 0; at + 8 <= relocSize_;) {
    const uint32_t page = Get32(bytes_, table + at);
    const uint32_t blockSize = Get32(bytes_, table + at + 4);
    if (blockSize < 8) break;
    for (uint32_t e = 8; e + 2 <= blockSize; e += 2) {
      const uint16_t entry = Get16(bytes_, table + at + e);
      const uint32_t rva = page + (entry & 0x0FFF);
      if (entry >> 12 == relocated && rva >= from && rva < to) fields.push_back(rva);
    }
    at += blockSize;
  }
  return fields;
}

} // namespace fixture
