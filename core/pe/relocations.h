// Base relocations: the loader adds the difference between a module's actual base and its
// preferred one to every absolute address the file lists. Applying the same to the file image
// makes it comparable with the loaded code. Pure functions of their arguments: any thread may call
// them.
#pragma once

#include <cstdint>

#include "core/pe/pe_headers.h"

struct RelocationCount {
  uint32_t applied = 0;
  // Malformed blocks, unknown types, targets outside the image or file; 1 for a whole table
  // that cannot be read (outside the file, or sections out of order).
  uint32_t rejected = 0;
};

// Relocates the file image in place by delta (actual base minus preferred base). A table in an
// image whose sections are out of order (SectionsAscending) is refused whole.
// A 32-bit field takes the delta's low half, a 64-bit one (PE32+) all of it.
RelocationCount ApplyRelocations(uint8_t* file, uint32_t fileSize, const PeHeaders& headers, uint64_t delta);
