// The export tables of the debuggee's module files, each read at most once a scan. Used on the
// scan's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/base/byte_view.h"
#include "core/base/growable_array.h"
#include "core/pe/pe_headers.h"
#include "core/tables/code_name.h"
#include "core/tables/export_table.h"

// A module file's export table and where its sections lie, as the naming needs them.
struct ModuleExports {
  PeHeaders headers;
  uint8_t* headerBytes = nullptr; // the file's headers up to the end of its section table
  uint32_t headerSize = 0;
  ExportTable table;
  bool readable = false; // the file, its headers and its export directory could be read

  ModuleExports() = default;
  ModuleExports(const ModuleExports&) = delete;
  ModuleExports& operator=(const ModuleExports&) = delete;
  ~ModuleExports();

  // Made in calloc'd memory: new gives null when there is none.
  static void* operator new(size_t size) noexcept { return std::calloc(1, size); }
  static void operator delete(void* memory) noexcept { std::free(memory); }

  // The section of the image holding rva; an empty one when none does.
  SectionSpan SectionOf(uint32_t rva) const;
};

class ModuleExportsCache {
public:
  ModuleExportsCache() = default;
  ModuleExportsCache(const ModuleExportsCache&) = delete;
  ModuleExportsCache& operator=(const ModuleExportsCache&) = delete;
  ~ModuleExportsCache();

  // The exports of the module loaded at base, read from its file image (whose headers are
  // headers) unless this scan has read them before. Those of no module when memory runs out.
  const ModuleExports& Of(uint64_t base, ByteView file, const PeHeaders& headers);
  // The same, read from the module's file at path; a file that cannot be read leaves the module
  // without names for the whole scan.
  const ModuleExports& OfFile(uint64_t base, const char* path);

private:
  struct Kept {
    uint64_t base;
    ModuleExports* exports;
  };

  const ModuleExports* Cached(uint64_t base) const;
  // Keeps what was made for base (nothing made: none kept, the empty exports given).
  const ModuleExports& Keep(uint64_t base, ModuleExports* exports);

  GrowableArray<Kept> kept_;
};
