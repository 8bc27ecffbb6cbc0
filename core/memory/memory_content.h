// What a place of executable memory outside every module holds, told from its allocation's
// first page (a PE image's headers, or what is left of them) and, for other code, its first
// instruction; and the Memory finding of a place. Pure: any thread may call these.
#pragma once

#include <cstdint>

#include "core/base/byte_view.h"
#include "core/base/debuggee_memory.h"
#include "core/base/finding.h"
#include "core/base/walk_host.h"
#include "core/memory/memory_places.h"
#include "core/pe/image_bytes.h"

constexpr uint32_t kMemoryPageSize = 0x1000;

// The most sections a section table left in a page is counted to: the loader maps no more.
constexpr uint32_t kMaxLeftSections = 96;

// The most bytes of a place's code read to find its first byte that is not zero.
constexpr uint32_t kMaxZerosRead = 0x10000;

struct PlaceContents {
  MemoryContent content = MemoryContent::Code;
  uint64_t imageBase = 0;        // PeImage, HeadersErased: the allocation's base
  char name[kMaxImageText] = {}; // PeImage: its export directory's name; "" for none
  bool hasEntry = false;
  uint64_t entryPoint = 0;     // absolute
  uint32_t sections = 0;       // 0: not known
  uint16_t machine = 0;        // PeImage: the file header's
  bool hasInstruction = false; // Code: the first instruction was read
  uint64_t instructionAt = 0;  // Code: where it starts, past the zeros the code opens with; 0 for none
  InstructionText instruction = {};
};

// The number of entries of a section table that lies in page (headers without their signatures):
// at least two entries in a row at one 4-byte aligned offset, each with a printable name padded
// with zeros, an RVA above 0 and aligned to 512 that grows from entry to entry, a size below
// 256 MiB and code or data flags, one of them code or executable; counted to kMaxLeftSections.
// 0 when none lies there.
uint32_t CountLeftSections(ByteView page);

// Every byte of page is 0.
bool AllZero(ByteView page);

// Where the first byte that is not zero lies in [from, end), reading at most kMaxZerosRead bytes
// a page at a time; false when none was found there or a read failed first.
bool FindFirstNonZero(DebuggeeMemory& memory, uint64_t from, uint64_t end, uint64_t* at);

// What the place holds. A mapped image (the system's own image mapping) needs no reading. Else
// the allocation's first page is read (kMemoryPageSize bytes, when the walk saw it readable):
// PE signatures there make it a PE image, its name read from its export directory (a PE of the
// other width than the debuggee's tells its machine, sections and entry point from its file header
// only);
// no signatures but a section table left, or a first page of zeros before the place's code,
// executable or not (the code found past it by FindFirstNonZero), make it an image whose headers
// were erased; anything else is code, whose first instruction host reads and disassembles at the
// place's code start (when that is readable), or, when the code opens with zeros (two or more),
// at its first byte that is not zero.
void ReadPlaceContents(const MemoryPlace& place, DebuggeeMemory& memory, WalkHost& host, PlaceContents* out);

// Whether the place is a view the WoW64 layer maps of its own 64-bit files, given that the
// system names the file behind it as one in the 64-bit system folder of a process that runs
// under WoW64 (layerFile): a plain view (not an image mapping), never writable, so its bytes are
// the file's, holding a 64-bit PE image. Not code outside every module that the walk reports.
bool IsWow64LayerView(const MemoryPlace& place, const PlaceContents& contents, bool layerFile);

// The Memory finding of a place and what it holds; path is a mapped image's file (the caller's,
// "" when unknown); hooks the Hook, Iat and Eat lines that lead into it. It points into contents.
MemoryFinding PlaceFinding(const MemoryPlace& place, const PlaceContents& contents, const char* path, uint32_t hooks);
