#include "pe_fixture.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace fixture {

PeModule::PeModule() {
  sections.push_back({0x1000, 0x100, 0x400, 0x200});
  sections.push_back({0x2000, 0x100, 0x600, 0x200});
  Iat() = {0x2000, 8};
}

uint32_t Get32(const std::vector<uint8_t>& bytes, uint32_t offset) {
  return bytes.at(offset) | bytes.at(offset + 1) << 8 | bytes.at(offset + 2) << 16 |
         static_cast<uint32_t>(bytes.at(offset + 3)) << 24;
}

std::vector<uint8_t> PeModule::File() const {
  PeBuilder builder;
  builder.PeOffset(peOffset)
      .Magic(magic)
      .OptionalHeaderSize(optionalHeaderSize)
      .ImageBase(imageBase)
      .SizeOfImage(sizeOfImage)
      .SizeOfHeaders(sizeOfHeaders)
      .DirectoryCount(directoryCount)
      .ClearSections();
  for (uint32_t i = 0; i < directories.size(); ++i)
    if (directories[i].rva != 0 || directories[i].size != 0) builder.Directory(i, directories[i].rva, directories[i].size);
  for (const Section& s : sections) builder.AddSection({s.virtualAddress, s.virtualSize, s.rawPointer, s.rawSize});
  if (fileSize != 0) builder.FileSize(fileSize);
  std::vector<uint8_t> file = builder.Build();
  const uint32_t tableEnd = SectionTable() + 40 * static_cast<uint32_t>(sections.size());
  for (uint32_t o = tableEnd; o < file.size(); ++o) file[o] = static_cast<uint8_t>(1 + o * 13 % 255);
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
  // The leading :: is needed: inside this namespace the plain name finds this function, not the
  // Win32 one.
  BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || written != bytes.size()) throw std::runtime_error("cannot write " + path);
}

} // namespace fixture
