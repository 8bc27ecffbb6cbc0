#include "scan/scan_session.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/debugger.h"
#include "core/pe/image_bytes.h"
#include "core/pe/file_offset.h"
#include "scan/debuggee_regions.h"
#include "scan/module_file.h"
#include "scan/module_views.h"
#include "scan/module_list.h"

namespace {

// Given out when nothing could be kept. Its readable is false, so Get turns it into null.
const ModuleExports kNoExports;

// Made in calloc'd memory; null when there is none.
ModuleExports* MakeExports() {
  void* memory = std::calloc(1, sizeof(ModuleExports));
  return memory ? new (memory) ModuleExports : nullptr;
}

// Undoes MakeExports: the object was placed in calloc'd memory, so its destructor, which frees
// headerBytes, is run by hand before the block is freed.
void Release(ModuleExports* exports) {
  if (exports == nullptr) return;
  exports->~ModuleExports();
  std::free(exports);
}

// The export table and section headers of a module file's image; null when memory runs out.
ModuleExports* ReadExports(ByteView file, const PeHeaders& headers) {
  ModuleExports* exports = MakeExports();
  if (exports == nullptr) return nullptr;
  exports->headers = headers;
  // ReadPeHeaders found the whole section table inside the file.
  const uint32_t end = headers.sectionTableOffset + kSectionHeaderSize * headers.sectionCount;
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
  // ReadFile also succeeds when the file ends early, so the count is compared as well.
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
  const uint32_t headSize = size < kHeaderBytes ? size : kHeaderBytes;
  PeHeaders headers;
  uint32_t offset = 0;
  if (size != INVALID_FILE_SIZE && ReadAt(file, 0, head, headSize) &&
      ReadPeHeaders(ByteView{head, headSize}, &headers) == PeStatus::Ok) {
    const DataDirectory where = headers.directories[kExportDirectory];
    if (where.rva != 0 && RvaToFileOffsetIn(ByteView{head, headSize}, size, headers, where.rva, where.size, &offset) &&
        (directory = static_cast<uint8_t*>(std::malloc(where.size ? where.size : 1))) != nullptr &&
        ReadAt(file, offset, directory, where.size) && (exports = MakeExports()) != nullptr) {
      exports->headers = headers;
      const uint32_t end = headers.sectionTableOffset + kSectionHeaderSize * headers.sectionCount;
      if ((exports->headerBytes = static_cast<uint8_t*>(std::malloc(end))) != nullptr) {
        std::memcpy(exports->headerBytes, head, end);
        exports->headerSize = end;
      }
      const WindowImageBytes image(where.rva, ByteView{directory, where.size});
      exports->readable = ReadExportTable(image, where, &exports->table) == ExportStatus::Ok;
      if (!exports->readable || exports->table.namesUnread != 0 || exports->table.namesTableUnread) {
        Release(exports);
        exports = nullptr;
      }
    }
  }
  std::free(directory);
  CloseHandle(file);
  return exports;
}

} // namespace

bool HostMemory::Read(uint32_t address, uint8_t* out, uint32_t length) {
  return HostDebugger().ReadWhole(out, address, length);
}

ModuleExports::~ModuleExports() { std::free(headerBytes); }

SectionSpan ModuleExports::SectionOf(uint32_t rva) const {
  SectionSpan span;
  FindSectionSpan(ByteView{headerBytes, headerSize}, headers, rva, &span);
  return span;
}

ScanSession::~ScanSession() {
  for (uint32_t i = 0; i < keptCount_; ++i) Release(kept_[i].exports);
  std::free(kept_);
  std::free(mapped_);
  std::free(destinations_);
}

// The capacity goes 256, 512 and on to 65536, which is 256 doubled eight times, so it meets the
// limit exactly and the equality test catches it. At the limit, or when realloc fails, the address
// is dropped and those already kept stay. Duplicates are kept too.
void ScanSession::KeepDestination(uint32_t address) {
  if (destinationCount_ == destinationCapacity_) {
    if (destinationCapacity_ == kMaxKeptDestinations) return;
    const uint32_t capacity = destinationCapacity_ ? destinationCapacity_ * 2 : 256;
    auto* grown = static_cast<uint32_t*>(std::realloc(destinations_, capacity * sizeof(uint32_t)));
    if (grown == nullptr) return;
    destinations_ = grown;
    destinationCapacity_ = capacity;
  }
  destinations_[destinationCount_++] = address;
}

const uint32_t* ScanSession::Destinations(uint32_t* count) {
  // Sorts the session's own array in place. The pointer returned is good only until the next
  // KeepDestination, which may move the array or break its order.
  std::sort(destinations_, destinations_ + destinationCount_);
  *count = destinationCount_;
  return destinations_;
}

const ModuleExports* ScanSession::Cached(uint32_t base) const {
  for (uint32_t i = 0; i < keptCount_; ++i)
    if (kept_[i].base == base) return kept_[i].exports;
  return nullptr;
}

// Takes ownership of exports, even on failure, so callers must go on with the returned reference
// only. Growing moves the Kept entries but not the objects they point to, so references given out
// earlier stay valid. Duplicates are not looked for: callers ask Cached first.
const ModuleExports& ScanSession::Keep(uint32_t base, ModuleExports* exports) {
  if (exports == nullptr) return kNoExports;
  if (keptCount_ == keptCapacity_) {
    const uint32_t capacity = keptCapacity_ ? keptCapacity_ * 2 : 16;
    auto* grown = static_cast<Kept*>(std::realloc(kept_, capacity * sizeof(Kept)));
    if (grown == nullptr) {
      Release(exports);
      return kNoExports;
    }
    kept_ = grown;
    keptCapacity_ = capacity;
  }
  kept_[keptCount_++] = {base, exports};
  return *exports;
}

const ModuleExports& ScanSession::ExportsOf(uint32_t base, ByteView file, const PeHeaders& headers) {
  if (const ModuleExports* cached = Cached(base)) return *cached;
  return Keep(base, ReadExports(file, headers));
}

void* ScanSession::Process() {
  // A flag of its own, because null is an answer too and would otherwise be asked for again on
  // each call.
  if (!processAsked_) {
    process_ = DebuggeeProcess();
    processAsked_ = true;
  }
  return process_;
}

const ModuleList& ScanSession::List() {
  // modules_ is set whether or not the snapshot worked, so a failed one is not tried again.
  if (modules_ == nullptr) {
    ownModules_.Take(pid_);
    modules_ = &ownModules_;
  }
  return *modules_;
}

const char* ScanSession::PathOf(uint32_t base) {
  const ListedModule* module = List().Holding(base);
  // Holding also finds a module by an address in its middle; only its exact base counts here.
  return module != nullptr && module->base == base ? module->path : "";
}

bool ScanSession::Listed(uint32_t base, uint32_t* size, const char** path) {
  const ModuleList& modules = List();
  for (uint32_t i = 0; i < modules.Count(); ++i) {
    if (modules[i].base != base) continue;
    *size = modules[i].size;
    *path = modules[i].listedPath;
    return true;
  }
  return false;
}

ModuleSet ScanSession::Modules() {
  const ModuleList& modules = List();
  return ModuleSet{modules.Loaded(), modules.Count(), this};
}

// One byte for each listed module, found by its position, so module must be an element of List()
// and not a copy. The extra byte keeps the request above zero when the list is empty.
int8_t* ScanSession::MappedSlot(const ListedModule& module) {
  const ModuleList& modules = List();
  if (mapped_ == nullptr) mapped_ = static_cast<int8_t*>(std::calloc(modules.Count() + 1, 1));
  return mapped_ != nullptr ? &mapped_[&module - &modules[0]] : nullptr;
}

bool ScanSession::MappedAsListed(const ListedModule& module) {
  int8_t* slot = MappedSlot(module);
  // Without a slot the answer cannot be kept, and the mapping is queried on every call.
  if (slot != nullptr && *slot != 0) return *slot > 0;
  const bool mapped = ::MappedAsListed(TakeModuleViews(module.base, module.size, nullptr, Process()));
  if (slot != nullptr) *slot = mapped ? 1 : -1;
  return mapped;
}

void ScanSession::KeepMapping(const ModuleViews& views) {
  const ListedModule* module = List().Holding(views.base);
  // Views taken with another base or size describe something other than this entry, and their
  // answer must not be stored for it.
  int8_t* slot = module != nullptr && module->base == views.base && module->size == views.listedSize
                     ? MappedSlot(*module)
                     : nullptr;
  if (slot != nullptr) *slot = ::MappedAsListed(views) ? 1 : -1;
}

const ExportTable* ScanSession::Get(uint32_t index) {
  const ModuleList& modules = List();
  // The mapping is checked first, so no file is read for an entry the kernel does not bear out.
  if (index >= modules.Count() || !MappedAsListed(modules[index])) return nullptr;
  const ModuleExports& exports = ExportsOfListed(modules[index]);
  return exports.readable ? &exports.table : nullptr;
}

const ModuleExports& ScanSession::ExportsOfListed(const ListedModule& module) {
  if (const ModuleExports* cached = Cached(module.base)) return *cached;
  if (ModuleExports* exports = ReadExportsOnly(module.path)) return Keep(module.base, exports);
  // Read once: a file that cannot be read leaves the module without names for the whole scan.
  ModuleFile file;
  PeHeaders headers;
  CompareOutcome unread;
  const bool readable = ReadModuleFile(module.path, &file, &unread) &&
                        ReadPeHeaders(file.View(), &headers) == PeStatus::Ok;
  // The empty exports are kept like real ones, so the next call finds them in Cached and leaves
  // the disk alone.
  return Keep(module.base, readable ? ReadExports(file.View(), headers) : MakeExports());
}

DestinationPlace ScanSession::Describe(uint32_t address, char* out, size_t capacity) {
  // A module the debugger has not listed yet owns what the kernel maps for it all the same.
  DebuggerModule record;
  const bool known = HostDebugger().FindModule(address, &record);
  const ListedModule* module = List().Holding(address);
  if (module != nullptr && !known && !MappedAsListed(*module)) module = nullptr;
  if (module == nullptr) {
    MemoryRegion region;
    AddressRegion queried;
    const HANDLE process = Process();
    if (process != nullptr && QueryRegion(process, address, &queried)) {
      region.queried = true;
      region.state = queried.state;
      region.type = queried.type;
      region.protect = queried.protect;
    }
    FormatOutsideOwner(out, capacity, region);
    return DestinationPlace::Outside;
  }
  const ModuleExports& exports = ExportsOfListed(*module);
  const uint32_t rva = address - module->base;
  FormatCodeName(out, capacity, module->name, exports.table, rva, exports.SectionOf(rva));
  return DestinationPlace::InModule;
}
