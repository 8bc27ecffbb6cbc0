// The log lines of the import and export address table checks. Each writes into out (capacity
// counts the NUL; nothing when it is 0), cut to fit, and returns the length written. Texts from a
// module or the debuggee (module, function and section names, destination texts) show bytes below
// 0x20 and 0x7F as '?'. Addresses in eight upper-case hexadecimal digits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "export_table.h"
#include "import_directory.h"

// Room for any of these lines: two names and a destination text of at most 255 characters each.
constexpr size_t kTableLineCapacity = 1024;

// "kernel32.dll!CreateFileA", or "ws2_32.dll!#23" for an import by ordinal, or "kernel32.dll" for
// a slot whose name could not be read.
size_t FormatImportName(char* out, size_t capacity, const char* module, const ImportSlot& slot);

// "Iat - [0x00402010] kernel32.dll!CreateFileA -> [0x10001230] hookdll.dll!MyCreateFile"
size_t FormatIatLine(char* out, size_t capacity, uint32_t slotAddress, const char* module,
                     const ImportSlot& slot, uint32_t destination, const char* destinationText);

// "Iat - [0x00402010] kernel32.dll!CreateFileA: forwarder loop, not checked"
size_t FormatIatNotCheckedLine(char* out, size_t capacity, uint32_t slotAddress, const char* module,
                               const ImportSlot& slot, const char* reason);

// A module of the import directory (its index; its name, empty when unread) that cannot be
// checked wholly: "Iat - import 2 (kernel32.dll): import lookup table cut by the end of the file",
// "Iat - import 5: imported module's name outside the file".
size_t FormatImportProblemLine(char* out, size_t capacity, uint32_t index, const char* module,
                               const char* reason);

// "Eat - [0x630A1234] zlib1.dll!crc32 -> [0x00A30000] outside every module (private, RWX)";
// "zlib1.dll!#7" when entry is null or has no name.
// "zlib1.dll!crc32", or "zlib1.dll!#7" for an entry without a name.
size_t FormatExportName(char* out, size_t capacity, const char* module, const ExportEntry* entry, uint32_t ordinal);

size_t FormatEatLine(char* out, size_t capacity, uint32_t entryAddress, const char* module,
                     const ExportEntry* entry, uint32_t ordinal, uint32_t destination,
                     const char* destinationText);

// "Eat - zlib1.dll: export address table unreadable in memory, not checked"
size_t FormatEatProblemLine(char* out, size_t capacity, const char* module, const char* reason);
