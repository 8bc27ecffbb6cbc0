#include "file_swaps.h"

#include <windows.h>

#include <cstring>

#include "fail.h"

namespace {

constexpr uint32_t kParagraph = 0x10;

// Checks the offset first, so the subtraction cannot wrap. The pointer points into the vector and
// goes stale once that is resized.
template <typename T>
T* HeaderAt(Bytes& image, size_t offset) {
  if (offset > image.size() || image.size() - offset < sizeof(T)) Fail("the image's headers are cut short");
  return reinterpret_cast<T*>(image.data() + offset);
}

IMAGE_NT_HEADERS* NtHeaders(Bytes& image) {
  return HeaderAt<IMAGE_NT_HEADERS>(image, HeaderAt<IMAGE_DOS_HEADER>(image, 0)->e_lfanew);
}

IMAGE_SECTION_HEADER* Sections(Bytes& image) {
  IMAGE_NT_HEADERS* nt = NtHeaders(image);
  return HeaderAt<IMAGE_SECTION_HEADER>(image, HeaderAt<IMAGE_DOS_HEADER>(image, 0)->e_lfanew +
                                                   offsetof(IMAGE_NT_HEADERS, OptionalHeader) +
                                                   nt->FileHeader.SizeOfOptionalHeader);
}

// The file offset of rva, which some section's raw data must hold.
size_t FileOffsetOf(Bytes& image, uint32_t rva) {
  IMAGE_SECTION_HEADER* sections = Sections(image);
  for (WORD i = 0; i < NtHeaders(image)->FileHeader.NumberOfSections; ++i) {
    const IMAGE_SECTION_HEADER& section = sections[i];
    if (rva >= section.VirtualAddress && rva - section.VirtualAddress < section.SizeOfRawData)
      return section.PointerToRawData + (rva - section.VirtualAddress);
  }
  Fail("no section's raw data holds the RVA");
}

// The export address table's entry of the export named name.
DWORD* ExportEntry(Bytes& image, const char* name) {
  const IMAGE_DATA_DIRECTORY where = NtHeaders(image)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (where.VirtualAddress == 0) Fail("the image exports nothing");
  const IMAGE_EXPORT_DIRECTORY directory = *HeaderAt<IMAGE_EXPORT_DIRECTORY>(image,
                                                                             FileOffsetOf(image, where.VirtualAddress));
  for (DWORD i = 0; i < directory.NumberOfNames; ++i) {
    const DWORD nameRva = *HeaderAt<DWORD>(image, FileOffsetOf(image, directory.AddressOfNames + 4 * i));
    const size_t at = FileOffsetOf(image, nameRva);
    if (std::strncmp(reinterpret_cast<const char*>(image.data() + at), name, image.size() - at) != 0) continue;
    const WORD index = *HeaderAt<WORD>(image, FileOffsetOf(image, directory.AddressOfNameOrdinals + 2 * i));
    return HeaderAt<DWORD>(image, FileOffsetOf(image, directory.AddressOfFunctions + 4 * index));
  }
  Fail(std::string("the image does not export ") + name);
}

} // namespace

std::string OwnFolder(const std::string& purpose) {
  char temp[MAX_PATH] = {};
  DWORD length = GetTempPathA(sizeof temp, temp);
  // A buffer that is too small yields the size needed rather than an error, hence the second test.
  if (length == 0 || length >= sizeof temp) Fail("no temporary folder");
  // Process ids come again; a folder left by an earlier process keeps its name.
  std::string stem = std::string(temp, length) + "test_debuggee-" + purpose + "-" +
                     std::to_string(GetCurrentProcessId()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string folder = stem + std::to_string(attempt) + "\\";
    if (CreateDirectoryA(folder.c_str(), nullptr)) return folder;
    // Only a taken name is worth another number; other errors would recur.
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
  IMAGE_NT_HEADERS* nt = NtHeaders(image);
  nt->FileHeader.TimeDateStamp += 1;
  size_t table = HeaderAt<IMAGE_DOS_HEADER>(image, 0)->e_lfanew + offsetof(IMAGE_NT_HEADERS, OptionalHeader) +
                 nt->FileHeader.SizeOfOptionalHeader;
  auto* first = HeaderAt<IMAGE_SECTION_HEADER>(image, table);
  if (first->Misc.VirtualSize <= kParagraph) Fail("the first section is too small to shorten");
  first->Misc.VirtualSize -= kParagraph;
  return image;
}

Bytes RelinkedImage(Bytes image) {
  constexpr uint32_t kCodeBytes = 16;
  IMAGE_NT_HEADERS* nt = NtHeaders(image);
  nt->FileHeader.TimeDateStamp += 1;
  nt->OptionalHeader.AddressOfEntryPoint += 3;
  const IMAGE_SECTION_HEADER& first = *Sections(image);
  if (first.SizeOfRawData < kCodeBytes || first.PointerToRawData + kCodeBytes > image.size())
    Fail("the first section holds too little code");
  for (uint32_t i = 0; i < kCodeBytes; ++i) image[first.PointerToRawData + i] ^= 0xFF;
  *ExportEntry(image, "zlibVersion") += 0x10;
  return image;
}

Bytes HeadersOf(Bytes image) {
  uint32_t size = NtHeaders(image)->OptionalHeader.SizeOfHeaders;
  // Without this, resize would pad the image with zeros.
  if (size > image.size()) Fail("the headers are larger than the file");
  image.resize(size);
  return image;
}
