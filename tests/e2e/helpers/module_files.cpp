#include "module_files.h"

#include <windows.h>

#include <stdexcept>

namespace fixture {

PeBuilder PlainModule() {
  return PeBuilder()
      .SizeOfImage(0x3000)
      .AddSection({0x2000, 0x100, 0x600, 0x200})
      .Iat(0x2000, 8)
      .FillBehindSectionTable();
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
