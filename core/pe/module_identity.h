// Whether a module the debuggee lists is what it claims, before anything of it is compared or
// written. The module list comes from the debuggee's own loader data, and its file on disk may
// have been replaced since it was loaded; the debugger's record and the kernel's view of the
// mapping are harder to forge, and the headers in memory tell one build of a file from another.
// Pure functions of their arguments: any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/byte_view.h"
#include "core/pe/pe_headers.h"

// What each view says of the module at base.
struct ModuleViews {
  uint64_t base = 0;           // as the module list gives it
  uint32_t listedSize = 0;     // as the module list gives it
  bool hostRecord = false;     // the debugger keeps a record for base ...
  uint64_t hostBase = 0;       // ... of the module starting here ...
  uint32_t hostSize = 0;       // ... of so many bytes
  bool queried = false;        // the kernel answered for base:
  bool image = false;          // the memory there is an image mapping ...
  uint64_t allocationBase = 0; // ... whose allocation starts here ...
  uint32_t extent = 0;         // ... and spans so many bytes from base (its regions of that allocation)
};

enum class IdentityStatus {
  Trusted,
  HostRecordOfAnother, // the debugger's record starts elsewhere
  HostSizeDiffers,     // the debugger's record and the module list disagree on the size
  NotMapped,           // the kernel knows no image mapping starting at base
  ListedSizeDiffers,   // the module list's size is not the mapping's
  FileNotTheImage,     // the file's headers describe another image than the one mapped
};

struct IdentityCheck {
  IdentityStatus status = IdentityStatus::Trusted;
  char reason[160] = ""; // for the module's skip line, e.g. "the file is not the loaded image: ..."
};

// The loader maps an image in whole pages.
uint32_t PageRoundUp(uint32_t size);

// Whether the kernel maps one image at the listed base, of the listed size: only then do the
// module's exports tell where its importers' slots must lead.
bool MappedAsListed(const ModuleViews& views);

// Checks the views against each other and against the file's headers. A missing host record is
// no disagreement here (the debugger may not have listed a module yet); the headers in memory
// decide for such a module (CompareLoadedHeaders).
IdentityCheck CheckModuleViews(const ModuleViews& views, ByteView file, const PeHeaders& headers);

// How the headers in memory differ from the file's. The most sections whose flags are told.
constexpr uint32_t kMaxFlagChanges = 8;

struct SectionFlagChange {
  char name[9] = {};
  uint32_t offset = 0; // of the flags in memory, from the base
  uint32_t memory = 0;
  uint32_t file = 0;
};

// The header fields no loader changes in memory, one bit each: one that differs from the file's
// says the file is not the loaded image. Left out: ImageBase (the loader writes it for an image it
// relocates), the data directories (bound imports, which a loader may redo) and the section flags
// (told by their own Header lines).
enum ImageField : uint32_t {
  kFieldTimeStamp = 1u << 0,
  kFieldChecksum = 1u << 1,
  kFieldEntryPoint = 1u << 2,
  kFieldSizeOfImage = 1u << 3,
  kFieldSizeOfHeaders = 1u << 4,
  kFieldSizeOfCode = 1u << 5,
  kFieldSizeOfInitializedData = 1u << 6,
  kFieldSizeOfUninitializedData = 1u << 7,
  kFieldBaseOfCode = 1u << 8,
  kFieldBaseOfData = 1u << 9, // PE32 only
  kFieldSectionAlignment = 1u << 10,
  kFieldFileAlignment = 1u << 11,
  kFieldSectionTable = 1u << 12, // count, names, addresses and sizes, in memory and in the file
};

// The fields in fields, in the order above: their names for a line ("time stamp, entry point"), or
// their words for a record ("time_stamp,entry_point").
enum class FieldNaming { Line, Record };
void FormatImageFields(char* out, size_t capacity, uint32_t fields, FieldNaming naming);

struct HeaderDifferences {
  bool otherBuild = false; // time stamp and section table both differ: another file was loaded
  uint32_t memoryStamp = 0;
  uint32_t imageFields = 0; // ImageField bits that differ (not for another build or erased headers)
  bool erased = false;      // no readable PE headers in memory
  bool entryPoint = false;  // AddressOfEntryPoint differs
  uint32_t entryOffset = 0; // of the field in memory, from the base
  uint32_t memoryEntry = 0;
  uint32_t fileEntry = 0;
  SectionFlagChange flags[kMaxFlagChanges];
  uint32_t flagCount = 0; // sections told in flags
  uint32_t flagsLeftOut = 0;

  bool Any() const {
    return otherBuild || erased || imageFields != 0 || entryPoint || flagCount > 0 || flagsLeftOut > 0;
  }
  // Another build, or a field no loader changes: nothing in the module is to be judged by its file.
  bool FileNotTheImage() const { return otherBuild || imageFields != 0; }
};

// memory: the module's first bytes as the debuggee holds them (its headers), read in the layout the
// file was; file and headers: the module's file as read.
HeaderDifferences CompareLoadedHeaders(ByteView memory, ByteView file, const PeHeaders& headers);
