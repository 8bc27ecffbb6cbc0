// Base relocations: the loader adds the difference between a module's actual base and its
// preferred one to every absolute address the file lists. Applying the same to the file image
// makes it comparable with the loaded code. Pure functions of their arguments: any thread may call
// them.
#pragma once

#include <cstdint>

#include "pe_headers.h"

struct RelocationCount {
  uint32_t applied = 0;
  // Malformed blocks, unknown types, targets outside the image or file; 1 for a whole table
  // that cannot be read (outside the file, or sections out of order).
  uint32_t rejected = 0;
};

// Whether the section headers are in ascending order of RVA, as in every image the loader maps.
bool SectionsAscending(ByteView file, const PeHeaders &headers);

// The file offset of the `length` bytes at rva, when they lie wholly in the headers or wholly in
// the raw data, inside the file, of the last section starting at or below rva. The sections must
// be in ascending order (SectionsAscending); ApplyRelocations refuses a table that is not.
bool RvaToFileOffset(const uint8_t *file, uint32_t fileSize, const PeHeaders &headers, uint32_t rva,
                     uint32_t length, uint32_t *offset);

// The same, with the section table read from headerBytes (the file's first bytes, holding it) and
// the place checked against the file's size: for a file of which only the headers were read.
bool RvaToFileOffsetIn(ByteView headerBytes, uint32_t fileSize, const PeHeaders &headers, uint32_t rva,
                       uint32_t length, uint32_t *offset);

// Relocates the file image in place by delta (actual base minus preferred base).
RelocationCount ApplyRelocations(uint8_t *file, uint32_t fileSize, const PeHeaders &headers, uint32_t delta);
