// The header values of a PE32 or PE32+ module file that the scans need, read as the Windows loader
// reads them: signatures and magic tested, the section table found behind the optional header by
// its declared size. A 32-bit debuggee's loader maps PE32 images, a 64-bit one's PE32+ images. All reading goes through
// ByteView, so a malformed file yields a status, never a read outside the file image. Pure functions of their
// arguments: any thread may call them.
#pragma once

#include <cstdint>

#include "core/base/byte_view.h"
#include "core/base/code_width.h"

enum class PeStatus {
  Ok,
  NotMz,                   // no "MZ" at offset 0
  HeaderOutsideFile,       // e_lfanew, or the PE header it points to, does not lie inside the file
  NoPeSignature,           // no "PE\0\0" where e_lfanew points
  NotPe32,                 // a 32-bit read: optional header magic is not 0x10B
  NotPe32Plus,             // a 64-bit read: optional header magic is not 0x20B
  NoSection,               // the file header declares no section
  SectionTableOutsideFile, // some section header is cut by the end of the file
};

// Short lower-case reason for a log line, e.g. "no PE signature".
const char* PeStatusText(PeStatus status);

constexpr uint32_t kMaxDirectories = 16; // the most an optional header has room for
// The data directories by their index.
constexpr uint32_t kBaseRelocDirectory = 5;
constexpr uint32_t kIatDirectory = 12;

// A section table's entries.
constexpr uint32_t kSectionHeaderSize = 40;

struct DataDirectory {
  uint32_t rva = 0;
  uint32_t size = 0;
};

struct SectionHeader {
  char name[9] = {}; // the 8 name bytes, always NUL-terminated here
  uint32_t virtualSize = 0;
  uint32_t virtualAddress = 0;
  uint32_t rawSize = 0;    // SizeOfRawData
  uint32_t rawPointer = 0; // PointerToRawData
  uint32_t characteristics = 0;
};

struct PeHeaders {
  CodeWidth width = CodeWidth::Bits32; // PE32 or PE32+, as read
  uint32_t peOffset = 0;               // h, the file offset of "PE\0\0" (e_lfanew)
  uint32_t optionalHeaderSize = 0;     // SizeOfOptionalHeader as declared
  uint32_t timeDateStamp = 0;          // the linker's, in the file header
  uint32_t entryPoint = 0;             // AddressOfEntryPoint, an RVA
  uint64_t imageBase = 0;
  uint32_t sizeOfImage = 0;
  uint32_t sizeOfHeaders = 0;
  uint32_t directoryCount = 0; // NumberOfRvaAndSizes as declared (may exceed kMaxDirectories)
  // Directory i, or {0, 0} when i is not declared or does not lie inside the declared optional
  // header and the file.
  DataDirectory directories[kMaxDirectories];
  uint32_t iatRva = 0; // kIatDirectory's; 0 when 12 or fewer directories are declared
  uint32_t iatSize = 0;
  uint32_t relocRva = 0;
  uint32_t relocSize = 0;
  uint32_t sectionCount = 0;       // at least 1 once read
  uint32_t sectionTableOffset = 0; // file offset of section header 0; the whole table lies in the file
  SectionHeader firstSection;
};

// Reads the headers of file as an image of the given width (PE32 for Bits32, PE32+ for Bits64). On
// any status but Ok, *out is left untouched.
PeStatus ReadPeHeadersAs(ByteView file, CodeWidth width, PeHeaders* out);

// Reads them as the debuggee's loader would: ReadPeHeadersAs(file, TargetWidth(), out).
PeStatus ReadPeHeaders(ByteView file, PeHeaders* out);

// Section header `index` of headers read from the same file by ReadPeHeaders.
// False, *out untouched, when index >= sectionCount or the header does not lie in file.
bool ReadSectionHeader(ByteView file, const PeHeaders& headers, uint32_t index, SectionHeader* out);
