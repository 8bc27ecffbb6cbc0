#include "core/tables/export_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Offsets within the export directory.
constexpr uint32_t kDirectorySize = 40;
constexpr uint32_t kBaseOffset = 16;
constexpr uint32_t kFunctionCountOffset = 20;
constexpr uint32_t kNameCountOffset = 24;
constexpr uint32_t kFunctionsOffset = 28;
constexpr uint32_t kNamesOffset = 32;
constexpr uint32_t kNameOrdinalsOffset = 36;

// Tables are read this many bytes at a time, texts up to their longest kept at once: few reads for
// a table and one for most texts, which matters when each read is a trip into the debuggee.
constexpr uint32_t kChunk = 256;

bool WrapsAddressSpace(uint32_t rva, uint64_t length) { return rva + length > 0x100000000ull; }

// Reads count little-endian values of width 2 or 4 at rva into out[0..count); false unless the
// whole table lies in the image.
bool ReadTable(const ImageBytes& image, uint32_t rva, uint32_t count, uint32_t width, uint32_t* out) {
  if (WrapsAddressSpace(rva, static_cast<uint64_t>(count) * width)) return false;
  uint8_t chunk[kChunk];
  const uint32_t perChunk = kChunk / width;
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min(perChunk, count - done);
    if (!image.Read(rva + done * width, chunk, n * width)) return false;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* p = chunk + i * width;
      uint32_t value = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
      if (width == 4) value |= (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
      out[done + i] = value;
    }
    done += n;
  }
  return true;
}

// Texts are copied into one block allocated for the most they can need, up to
// kMaxExportTextPool, so the entries' pointers do not move while the table is read; once it is
// read they move into a block of the texts' own size (Fit).
struct TextPool {
  char* data = nullptr;
  uint32_t size = 0;
  uint32_t used = 0;

  // The text at rva, kept; null when it cannot be read or the pool is full.
  const char* Keep(const ImageBytes& image, uint32_t rva) {
    char text[kMaxExportText];
    if (!ReadImageText(image, rva, text)) return nullptr;
    const uint32_t length = static_cast<uint32_t>(std::strlen(text)) + 1;
    if (length > size - used) return nullptr;
    char* kept = data + used;
    std::memcpy(kept, text, length);
    used += length;
    return kept;
  }

  // Moves the texts into a block of their own size, the entries' pointers with them: a table keeps
  // none of the room it did not use. Where no such block can be had, all stays as it was.
  void Fit(ExportEntry* entries, uint32_t count) {
    char* fitted = static_cast<char*>(std::malloc(used ? used : 1));
    if (fitted == nullptr) return;
    std::memcpy(fitted, data, used);
    auto moved = [&](const char* text) { return text != nullptr ? fitted + (text - data) : nullptr; };
    for (uint32_t i = 0; i < count; ++i) {
      entries[i].name = moved(entries[i].name);
      entries[i].forwarder = moved(entries[i].forwarder);
    }
    std::free(data);
    data = fitted;
    size = used;
  }
};

struct Directory {
  uint32_t base = 0;
  uint32_t functionCount = 0;
  uint32_t nameCount = 0;
  uint32_t functions = 0;
  uint32_t names = 0;
  uint32_t nameOrdinals = 0;
};

bool ReadDirectory(const ImageBytes& image, uint32_t rva, Directory* out) {
  uint8_t bytes[kDirectorySize];
  if (WrapsAddressSpace(rva, kDirectorySize) || !image.Read(rva, bytes, kDirectorySize)) return false;
  auto get = [&bytes](uint32_t at) {
    return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
  };
  out->base = get(kBaseOffset);
  out->functionCount = get(kFunctionCountOffset);
  out->nameCount = get(kNameCountOffset);
  out->functions = get(kFunctionsOffset);
  out->names = get(kNamesOffset);
  out->nameOrdinals = get(kNameOrdinalsOffset);
  return true;
}

// The allocations of one reading; the pool and the entries pass to the table, the rest is freed.
struct Scratch {
  uint32_t* functions = nullptr;
  uint32_t* nameRvas = nullptr;
  uint32_t* nameOrdinals = nullptr;
  bool* named = nullptr;
  ExportEntry* entries = nullptr;
  TextPool pool;

  ~Scratch() {
    std::free(functions);
    std::free(nameRvas);
    std::free(nameOrdinals);
    std::free(named);
    std::free(entries);
    std::free(pool.data);
  }
};

template <typename T>
T* Allocate(uint32_t count) {
  return static_cast<T*>(std::calloc(count ? count : 1, sizeof(T)));
}

// The indexes of the named entries among entries[0, count), ordered by name, then by index, so
// that the first of equal names is the one found first in entry order; namedCount of them.
uint32_t* OrderByName(const ExportEntry* entries, uint32_t count, uint32_t* namedCount) {
  auto* order = static_cast<uint32_t*>(std::malloc((count ? count : 1) * sizeof(uint32_t)));
  *namedCount = 0;
  if (order == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; ++i)
    if (entries[i].name != nullptr) order[(*namedCount)++] = i;
  std::sort(order, order + *namedCount, [entries](uint32_t a, uint32_t b) {
    const int order = std::strcmp(entries[a].name, entries[b].name);
    return order != 0 ? order < 0 : a < b;
  });
  return order;
}

} // namespace

ExportTable::~ExportTable() {
  std::free(byName_);
  std::free(entries);
  std::free(functions);
  std::free(texts_);
}

ExportStatus ReadExportTable(const ImageBytes& image, DataDirectory directory, ExportTable* out) {
  if (directory.rva == 0) return ExportStatus::Ok;
  Directory d;
  if (!ReadDirectory(image, directory.rva, &d)) return ExportStatus::DirectoryUnread;
  if (d.functionCount > kMaxExportFunctions) return ExportStatus::FunctionsUnread;

  Scratch s;
  s.functions = Allocate<uint32_t>(d.functionCount);
  if (s.functions == nullptr) return ExportStatus::NoMemory;
  if (!ReadTable(image, d.functions, d.functionCount, 4, s.functions)) return ExportStatus::FunctionsUnread;

  bool namesRead = d.nameCount <= kMaxExportNames;
  const uint32_t nameCount = namesRead ? d.nameCount : 0;
  s.nameRvas = Allocate<uint32_t>(nameCount);
  s.nameOrdinals = Allocate<uint32_t>(nameCount);
  s.named = Allocate<bool>(d.functionCount);
  s.entries = Allocate<ExportEntry>(nameCount + d.functionCount);
  const uint64_t poolNeed = (uint64_t{nameCount} + d.functionCount) * kMaxExportText;
  s.pool.size = static_cast<uint32_t>(std::min<uint64_t>(poolNeed, kMaxExportTextPool));
  s.pool.data = static_cast<char*>(std::malloc(s.pool.size ? s.pool.size : 1));
  if (!s.nameRvas || !s.nameOrdinals || !s.named || !s.entries || !s.pool.data) return ExportStatus::NoMemory;
  namesRead = namesRead && ReadTable(image, d.names, nameCount, 4, s.nameRvas) &&
              ReadTable(image, d.nameOrdinals, nameCount, 2, s.nameOrdinals);

  auto fill = [&](ExportEntry& entry, uint32_t index) {
    entry.rva = s.functions[index];
    entry.ordinal = d.base + index; // wraps as the loader's arithmetic does
    entry.forwarded = IsForwarderRva(directory, entry.rva);
    if (entry.forwarded) entry.forwarder = s.pool.Keep(image, entry.rva);
  };

  uint32_t count = 0;
  uint32_t namesUnread = 0;
  for (uint32_t i = 0; namesRead && i < nameCount; ++i) {
    const uint32_t index = s.nameOrdinals[i];
    if (index >= d.functionCount || s.functions[index] == 0) {
      ++namesUnread;
      continue;
    }
    ExportEntry& entry = s.entries[count++];
    fill(entry, index);
    entry.name = s.pool.Keep(image, s.nameRvas[i]);
    if (entry.name == nullptr) ++namesUnread;
    s.named[index] = true;
  }
  for (uint32_t index = 0; index < d.functionCount; ++index) {
    if (s.named[index] || s.functions[index] == 0) continue;
    fill(s.entries[count++], index);
  }

  s.pool.Fit(s.entries, count);
  // The entries were made room for as if every name and every function gave one.
  if (auto* fitted = static_cast<ExportEntry*>(std::realloc(s.entries, (count ? count : 1) * sizeof(ExportEntry))))
    s.entries = fitted;
  out->entries = s.entries;
  out->count = count;
  out->namesUnread = namesUnread;
  out->namesTableUnread = !namesRead;
  out->texts_ = s.pool.data;
  out->functionsRva = d.functions;
  out->functionCount = d.functionCount;
  out->functions = s.functions;
  out->ordinalBase = d.base;
  out->directory = directory;
  out->byName_ = OrderByName(out->entries, count, &out->namedCount_);
  s.functions = nullptr;
  s.entries = nullptr;
  s.pool.data = nullptr;
  return ExportStatus::Ok;
}

bool FindExportAddressTable(const ImageBytes& image, DataDirectory directory, DataDirectory* out) {
  Directory d;
  if (directory.rva == 0 || !ReadDirectory(image, directory.rva, &d) || d.functionCount > kMaxExportFunctions)
    return false;
  *out = {d.functions, 4 * d.functionCount};
  return true;
}

bool IsForwarderRva(DataDirectory directory, uint32_t rva) {
  return rva >= directory.rva && uint64_t{rva} < uint64_t{directory.rva} + directory.size;
}

const ExportEntry* FindExportByName(const ExportTable& table, const char* name) {
  if (table.byName_ != nullptr) {
    const uint32_t* begin = table.byName_;
    const uint32_t* end = begin + table.namedCount_;
    const uint32_t* at = std::lower_bound(begin, end, name, [&table](uint32_t index, const char* wanted) {
      return std::strcmp(table.entries[index].name, wanted) < 0;
    });
    return at != end && std::strcmp(table.entries[*at].name, name) == 0 ? &table.entries[*at] : nullptr;
  }
  for (uint32_t i = 0; i < table.count; ++i) {
    const ExportEntry& entry = table.entries[i];
    if (entry.name != nullptr && std::strcmp(entry.name, name) == 0) return &entry;
  }
  return nullptr;
}

const ExportEntry* FindExportByOrdinal(const ExportTable& table, uint32_t ordinal) {
  for (uint32_t i = 0; i < table.count; ++i) {
    if (table.entries[i].ordinal == ordinal) return &table.entries[i];
  }
  return nullptr;
}

const ExportEntry* NearestCodeExport(const ExportTable& table, uint32_t rva, uint32_t sectionStart,
                                     uint32_t sectionEnd) {
  if (rva < sectionStart || rva >= sectionEnd) return nullptr;
  const ExportEntry* nearest = nullptr;
  for (uint32_t i = 0; i < table.count; ++i) {
    const ExportEntry& entry = table.entries[i];
    if (entry.forwarded || entry.rva < sectionStart || entry.rva > rva) continue;
    if (nearest == nullptr || entry.rva > nearest->rva) nearest = &entry;
  }
  return nearest;
}
