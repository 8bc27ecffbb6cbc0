#include "pe_fixture.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

namespace fixture {

PeModule::PeModule() {
  sections.push_back({0x1000, 0x100, 0x400, 0x200});
  sections.push_back({0x2000, 0x100, 0x600, 0x200});
  Iat() = {0x2000, 8};
}

void Put16(std::vector<uint8_t>& bytes, uint32_t offset, uint16_t value) {
  if (bytes.size() < offset + 2u) bytes.resize(offset + 2u);
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
  Put16(bytes, offset, static_cast<uint16_t>(value));
  Put16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

uint32_t Get32(const std::vector<uint8_t>& bytes, uint32_t offset) {
  return bytes.at(offset) | bytes.at(offset + 1) << 8 | bytes.at(offset + 2) << 16 |
         static_cast<uint32_t>(bytes.at(offset + 3)) << 24;
}

std::vector<uint8_t> PeModule::File() const {
  uint32_t end = SectionTable() + 40 * static_cast<uint32_t>(sections.size());
  for (const Section& s : sections) end = std::max(end, s.rawPointer + s.rawSize);
  std::vector<uint8_t> file(fileSize != 0 ? std::max(end, fileSize) : end);
  for (uint32_t o = SectionTable(); o < file.size(); ++o) file[o] = static_cast<uint8_t>(1 + o * 13 % 255);

  file[0] = 'M';
  file[1] = 'Z';
  Put32(file, 0x3C, peOffset);
  const uint32_t h = peOffset;
  Put32(file, h, 0x00004550); // "PE\0\0"
  Put16(file, h + 4, 0x014C); // i386
  Put16(file, h + 6, static_cast<uint16_t>(sections.size()));
  Put16(file, h + 20, optionalHeaderSize);
  Put16(file, h + 22, 0x2102); // executable, 32-bit, DLL
  const uint32_t optional = OptionalHeader();
  Put16(file, optional, magic);
  Put32(file, optional + 28, imageBase);
  Put32(file, optional + 32, 0x1000); // section alignment
  Put32(file, optional + 36, 0x200);  // file alignment
  Put32(file, optional + 56, sizeOfImage);
  Put32(file, optional + 60, sizeOfHeaders);
  Put32(file, optional + 92, directoryCount);
  for (uint32_t i = 0; i < directories.size(); ++i) {
    if (directories[i].rva == 0 && directories[i].size == 0) continue;
    Put32(file, optional + 96 + 8 * i, directories[i].rva);
    Put32(file, optional + 100 + 8 * i, directories[i].size);
  }
  uint32_t at = SectionTable();
  for (size_t k = 0; k < sections.size(); ++k, at += 40) {
    const Section& s = sections[k];
    std::fill(file.begin() + at, file.begin() + at + 40, 0);
    file[at] = '.';
    file[at + 1] = static_cast<uint8_t>('a' + k);
    Put32(file, at + 8, s.virtualSize);
    Put32(file, at + 12, s.virtualAddress);
    Put32(file, at + 16, s.rawSize);
    Put32(file, at + 20, s.rawPointer);
    Put32(file, at + 36, 0x60000020); // code, execute, read
  }
  if (fileSize != 0) file.resize(fileSize);
  return file;
}

std::vector<uint8_t> PeModule::Map(const std::vector<uint8_t>& file, uint32_t memorySize) const {
  std::vector<uint8_t> memory(memorySize != 0 ? memorySize : sizeOfImage);
  auto copy = [&](uint32_t from, uint32_t to, uint32_t count) {
    for (uint32_t i = 0; i < count && from + i < file.size() && to + i < memory.size(); ++i)
      memory[to + i] = file[from + i];
  };
  copy(0, 0, sizeOfHeaders);
  // A section that declares no virtual size is mapped as large as its raw data.
  for (const Section& s : sections)
    copy(s.rawPointer, s.virtualAddress, s.virtualSize != 0 ? std::min(s.rawSize, s.virtualSize) : s.rawSize);
  return memory;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path);
  DWORD written = 0;
  BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || written != bytes.size()) throw std::runtime_error("cannot write " + path);
}

} // namespace fixture
