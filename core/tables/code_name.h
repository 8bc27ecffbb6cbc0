// Naming an address of a module's code by its exports: "zlib1.dll!crc32", "kernel32.dll!Sleep+0x6",
// "mfc42.dll!#1033", "test_debuggee.exe+0x15B0". Pure functions: any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/byte_view.h"
#include "core/pe/pe_headers.h"
#include "core/tables/export_table.h"

// RVAs [start, end) of one section.
struct SectionSpan {
  uint32_t start = 0;
  uint32_t end = 0;
};

// The section holding rva, as large as its virtual size (its raw size when it declares none, as
// the loader maps it), in whatever order the table lists them; the first one holding it wins.
// False, *out untouched, when rva lies in no section (0xFFFFFFFF lies in none: ends are cut to
// it). image holds the headers headers were read from (the file, or a copy of the loaded
// headers).
bool FindSectionSpan(ByteView image, const PeHeaders& headers, uint32_t rva, SectionSpan* out);

// Writes into out (capacity counts the NUL; always terminated when capacity > 0, cut to it) the
// name of rva in module, from the nearest code export at or below it in section
// (NearestCodeExport): "module!name", "module!name+0xOFF", "module!#ordinal" and
// "module!#ordinal+0xOFF" for one without a name, and "module+0xRVA" where none lies below
// (give an empty section when rva lies in none). Offsets in upper-case hexadecimal, ordinals in
// decimal. Returns the export used, or null.
const ExportEntry* FormatCodeName(char* out, size_t capacity, const char* module, const ExportTable& table,
                                  uint32_t rva, SectionSpan section);
