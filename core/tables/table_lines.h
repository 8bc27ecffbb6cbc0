// The log lines of the import and export address table checks, and the names they give a slot or
// an entry. Each writes into out (capacity counts the NUL; nothing when it is 0), cut to fit, and
// returns the length written. Texts from a module or the debuggee (module, function and section
// names, destination texts) show bytes below 0x20 and 0x7F as '?'. Addresses in eight upper-case
// hexadecimal digits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/finding.h"
#include "core/tables/export_table.h"
#include "core/tables/import_directory.h"

// Room for any of these lines: two names and a destination text of at most 255 characters each.
constexpr size_t kTableLineCapacity = 1024;

// "kernel32.dll!CreateFileA", or "ws2_32.dll!#23" for an import by ordinal, or "kernel32.dll" for
// a slot whose name could not be read.
size_t FormatImportName(char* out, size_t capacity, const char* module, const ImportSlot& slot);

// "zlib1.dll!crc32", or "zlib1.dll!#7" for an entry without a name (or none).
size_t FormatExportName(char* out, size_t capacity, const char* module, const ExportEntry* entry, uint32_t ordinal);

// An Iat line, its function named by FormatImportName:
//   a slot that leads elsewhere:
//     "Iat - [0x00402010] kernel32.dll!CreateFileA -> [0x10001230] hookdll.dll!MyCreateFile"
//   a slot that cannot be checked:
//     "Iat - [0x00402010] kernel32.dll!CreateFileA: forwarder loop, not checked"
//   an import module that cannot be checked wholly (its index, and its name, empty when unread):
//     "Iat - import 2 (kernel32.dll): import lookup table cut by the end of the file",
//     "Iat - import 5: imported module's name outside the file";
//   the module's slots as a whole (function: the module's name):
//     "Iat - manyslots.dll: 65472 more slots lead elsewhere".
size_t FormatIatLine(char* out, size_t capacity, const TableFinding& finding);

// An Eat line, its function named by FormatExportName:
//   an entry that differs:
//     "Eat - [0x630A1234] zlib1.dll!crc32 -> [0x00A30000] outside every module (private, RWX)"
//   the table as a whole (function: the module's name):
//     "Eat - zlib1.dll: export address table unreadable in memory, not checked"
size_t FormatEatLine(char* out, size_t capacity, const TableFinding& finding);
