/*
 * Reads export tables from module files and caches them by load base. OfFile first tries
 * ReadExportsOnly, which reads just the headers and the export directory, and falls back to the
 * whole file when that falls short; Of uses a file image the caller already holds. Both look in
 * the cache first and pass new results to Keep, which takes ownership. The cache's destructor
 * frees them, so returned references last no longer than the cache.
 */
#include "scan/session/module_exports.h"

#include <windows.h>

#include <cstring>

#include "core/pe/file_offset.h"
#include "core/pe/image_bytes.h"
#include "scan/debuggee/module_file.h"

namespace {

// Stands in when memory runs out, so callers get a reference in every case; its readable flag is
// false.
const ModuleExports kNoExports;

// The export table and section headers of a module file's image; null when memory runs out.
ModuleExports* ReadExports(ByteView file, const PeHeaders& headers) {
  auto* exports = new ModuleExports;
  if (exports == nullptr) return nullptr;
  exports->headers = headers;
  // ReadPeHeaders found the whole section table inside the file.
  const uint32_t end = headers.sectionTableOffset + kSectionHeaderSize * headers.sectionCount;
  // A copy of its own, because the file view may be gone when SectionOf needs the headers. If
  // there is no memory, headerSize stays 0 and the view passed on is empty.
  exports->headerBytes = static_cast<uint8_t*>(std::malloc(end));
  if (exports->headerBytes != nullptr) {
    std::memcpy(exports->headerBytes, file.data, end);
    exports->headerSize = end;
  }
  exports->readable = ReadExportTable(FileImageBytes(file, headers), headers.directories[kExportDirectory],
                                      &exports->table) == ExportStatus::Ok;
  return exports;
}

// Reads length bytes at offset of file into out.
bool ReadAt(HANDLE file, uint32_t offset, uint8_t* out, uint32_t length) {
  DWORD read = 0;
  // A short read counts as a failure, so a directory cut off by the end of the file is refused.
  return SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == offset &&
         ReadFile(file, out, length, &read, nullptr) && read == length;
}

// The export table of a module file from its headers and its export directory alone, which holds
// the tables and names in every image the usual tools make: two small reads instead of the whole
// file. Null when that does not give the whole table; the caller reads the file then.
ModuleExports* ReadExportsOnly(const char* path) {
  constexpr uint32_t kHeaderBytes = 0x1000;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  ModuleExports* exports = nullptr;
  uint8_t* directory = nullptr;
  const DWORD size = GetFileSize(file, nullptr);
  uint8_t head[kHeaderBytes];
  // A file shorter than 0x1000 bytes is read whole here; asking for more would make ReadAt fail.
  const uint32_t headSize = size < kHeaderBytes ? size : kHeaderBytes;
  PeHeaders headers;
  uint32_t offset = 0;
  if (size != INVALID_FILE_SIZE && ReadAt(file, 0, head, headSize) &&
      ReadPeHeaders(ByteView{head, headSize}, &headers) == PeStatus::Ok) {
    const DataDirectory where = headers.directories[kExportDirectory];
    // The offset is checked against the real file size, as head holds only the beginning. An
    // allocation of 0 bytes may give null, which would look like lack of memory, hence at least 1.
    if (where.rva != 0 && RvaToFileOffsetIn(ByteView{head, headSize}, size, headers, where.rva, where.size, &offset) &&
        (directory = static_cast<uint8_t*>(std::malloc(where.size ? where.size : 1))) != nullptr &&
        ReadAt(file, offset, directory, where.size) && (exports = new ModuleExports) != nullptr) {
      exports->headers = headers;
      const uint32_t end = headers.sectionTableOffset + kSectionHeaderSize * headers.sectionCount;
      if ((exports->headerBytes = static_cast<uint8_t*>(std::malloc(end))) != nullptr) {
        std::memcpy(exports->headerBytes, head, end);
        exports->headerSize = end;
      }
      // The window knows only the directory's own bytes. With rva 0x2000 and size 0x500 it covers
      // 0x2000 to 0x24FF, so a name at 0x3000 cannot be read and the result is dropped below.
      const WindowImageBytes image(where.rva, ByteView{directory, where.size});
      exports->readable = ReadExportTable(image, where, &exports->table) == ExportStatus::Ok;
      if (!exports->readable || exports->table.namesUnread != 0 || exports->table.namesTableUnread) {
        delete exports;
        exports = nullptr;
      }
    }
  }
  std::free(directory);
  CloseHandle(file);
  return exports;
}

} // namespace

ModuleExports::~ModuleExports() { std::free(headerBytes); }

SectionSpan ModuleExports::SectionOf(uint32_t rva) const {
  SectionSpan span;
  FindSectionSpan(ByteView{headerBytes, headerSize}, headers, rva, &span);
  return span;
}

ModuleExportsCache::~ModuleExportsCache() {
  for (const Kept& kept : kept_) delete kept.exports;
}

const ModuleExports* ModuleExportsCache::Cached(uint64_t base) const {
  for (const Kept& kept : kept_)
    if (kept.base == base) return kept.exports;
  return nullptr;
}

const ModuleExports& ModuleExportsCache::Keep(uint64_t base, ModuleExports* exports) {
  if (exports == nullptr) return kNoExports;
  // The array holds pointers, so references given out earlier stay valid when it grows.
  if (!kept_.Add(Kept{base, exports})) {
    delete exports;
    return kNoExports;
  }
  return *exports;
}

const ModuleExports& ModuleExportsCache::Of(uint64_t base, ByteView file, const PeHeaders& headers) {
  if (const ModuleExports* cached = Cached(base)) return *cached;
  return Keep(base, ReadExports(file, headers));
}

const ModuleExports& ModuleExportsCache::OfFile(uint64_t base, const char* path) {
  if (const ModuleExports* cached = Cached(base)) return *cached;
  if (ModuleExports* exports = ReadExportsOnly(path)) return Keep(base, exports);
  ModuleFile file;
  PeHeaders headers;
  CompareOutcome unread;
  const bool readable = ReadModuleFile(path, &file, &unread) && ReadPeHeaders(file.View(), &headers) == PeStatus::Ok;
  // An unreadable file is cached too, as empty exports, so later calls for this base do not open
  // it again.
  return Keep(base, readable ? ReadExports(file.View(), headers) : new ModuleExports);
}
