#include "file_swaps.h"

#include <windows.h>

#include <cstring>

#include "fail.h"

namespace {

constexpr uint32_t kParagraph = 0x10;

template <typename T>
T* HeaderAt(Bytes& image, size_t offset) {
  if (offset > image.size() || image.size() - offset < sizeof(T)) Fail("the image's headers are cut short");
  return reinterpret_cast<T*>(image.data() + offset);
}

IMAGE_NT_HEADERS32* NtHeaders(Bytes& image) {
  return HeaderAt<IMAGE_NT_HEADERS32>(image, HeaderAt<IMAGE_DOS_HEADER>(image, 0)->e_lfanew);
}

} // namespace

std::string OwnFolder(const std::string& purpose) {
  char temp[MAX_PATH] = {};
  DWORD length = GetTempPathA(sizeof temp, temp);
  if (length == 0 || length >= sizeof temp) Fail("no temporary folder");
  // Process ids come again; a folder left by an earlier process keeps its name.
  std::string stem = std::string(temp, length) + "test_debuggee-" + purpose + "-" +
                     std::to_string(GetCurrentProcessId()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string folder = stem + std::to_string(attempt) + "\\";
    if (CreateDirectoryA(folder.c_str(), nullptr)) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  Fail("cannot make a folder " + stem + "N");
}

Bytes ReadWholeFile(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail("cannot open " + path);
  Bytes bytes(GetFileSize(file, nullptr));
  DWORD read = 0;
  bool ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size();
  CloseHandle(file);
  if (!ok) Fail("cannot read " + path);
  return bytes;
}

void SwapFile(const std::string& path, const Bytes& bytes) {
  if (!MoveFileA(path.c_str(), (path + ".loaded").c_str())) Fail("cannot move " + path + " aside");
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail("cannot make " + path);
  DWORD written = 0;
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  CloseHandle(file);
  if (!ok) Fail("cannot write " + path);
}

Bytes RebuiltImage(Bytes image) {
  IMAGE_NT_HEADERS32* nt = NtHeaders(image);
  nt->FileHeader.TimeDateStamp += 1;
  size_t table = HeaderAt<IMAGE_DOS_HEADER>(image, 0)->e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                 nt->FileHeader.SizeOfOptionalHeader;
  auto* first = HeaderAt<IMAGE_SECTION_HEADER>(image, table);
  if (first->Misc.VirtualSize <= kParagraph) Fail("the first section is too small to shorten");
  first->Misc.VirtualSize -= kParagraph;
  return image;
}

Bytes HeadersOf(Bytes image) {
  uint32_t size = NtHeaders(image)->OptionalHeader.SizeOfHeaders;
  if (size > image.size()) Fail("the headers are larger than the file");
  image.resize(size);
  return image;
}
